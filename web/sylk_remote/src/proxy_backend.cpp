// The proxy backend as a whole: making and ending it, the proxies alive on the GUI thread and
// ending their editor hosts at unload, the public calls of sylk_remote/proxy_backend.h, and the
// backend calls that only pass a message on (scripts, a scheme task's body in pieces, focus,
// printing, cookies, cursors) or answer from what the editor host told. The class is in
// proxy.h; the link is in proxy_link.cpp, the view records and rebuilding views in
// proxy_views.cpp, the crash window and closing the editor in crash_window.cpp.
#include "sylk_remote/proxy_backend.h"

#include <algorithm>
#include <vector>

#include "link_reaper.h"
#include "proxy.h"

namespace sylk_remote {
namespace proxy {
namespace {

// The largest piece of a scheme task's body in one message: what waits to be sent is held in
// pieces that the allocator reuses, rather than in one block as large as the editor's largest
// file.
constexpr size_t kBodyPiece = 64 * 1024;

// The proxies alive on the GUI thread. Defined before the reaper below, so that it is still
// there when the reaper runs at unload.
std::vector<ProxyBackend*> g_live_proxies;
std::vector<ProxyBackend*>& live_proxies() { return g_live_proxies; }

}  // namespace

ProxyBackend::ProxyBackend(ProxyOptions options) : options_(std::move(options)) {
  run_loop_ = CFRunLoopGetCurrent();
  CFRunLoopSourceContext context{};
  context.info = this;
  context.perform = [](void* info) { static_cast<ProxyBackend*>(info)->perform(); };
  source_ = CFRunLoopSourceCreate(nullptr, 0, &context);
  CFRunLoopAddSource(run_loop_, source_, kCFRunLoopCommonModes);
  mailbox_->source = source_;
  mailbox_->run_loop = run_loop_;
  live_proxies().push_back(this);
}

ProxyBackend::~ProxyBackend() {
  std::erase(live_proxies(), this);
  shut_down();
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->source = nullptr;
  }
  CFRelease(source_);
}

void ProxyBackend::shut_down() {
  end_link();
  hand_over_retired();
  cancel_check();
  if (!source_removed_) CFRunLoopRemoveSource(run_loop_, source_, kCFRunLoopCommonModes);
  source_removed_ = true;
}

std::optional<sylk::ParentGeometry> ProxyBackend::parent_geometry(uint64_t) {
  (void)ensure_link();  // the editor host starts while the view is being prepared
  return sylk::ParentGeometry{.scale_factor = answered_scale_,
                              .height = 0.0,
                              .flipped = true};
}

base::Status<sylk::Error> ProxyBackend::evaluate_script(sylk::ViewId id, std::string_view script) {
  return tell_status(Op::EvaluateScript, head(id).bytes(script));
}
void ProxyBackend::finish_scheme_task(sylk::ViewId id, sylk::SchemeTaskId task,
                                      const sylk::SchemeResponse& response) {
  const std::string_view body(reinterpret_cast<const char*>(response.body.data()),
                              response.body.size());
  size_t at = 0;
  for (; body.size() - at > kBodyPiece; at += kBodyPiece) {
    tell(Op::SchemeTaskBody, head(id).u64(task).bytes(body.substr(at, kBodyPiece)));
  }
  Writer w = head(id);
  w.u64(task);
  write(w, response, body.substr(at));
  tell(Op::FinishSchemeTask, std::move(w));
}
void ProxyBackend::focus_view(sylk::ViewId id) { tell(Op::FocusView, head(id)); }
base::Status<sylk::Error> ProxyBackend::focus_parent(sylk::ViewId id) {
  return tell_status(Op::FocusParent, head(id));
}
void ProxyBackend::print(sylk::ViewId id, const sylk::PrintMargins& margins) {
  Writer w = head(id);
  write(w, margins);
  tell(Op::Print, std::move(w));
}
void ProxyBackend::clear_browsing_data(sylk::ViewId id) { tell(Op::ClearBrowsingData, head(id)); }

void ProxyBackend::get_all_cookies(sylk::ViewId id,
                                   std::function<void(std::vector<sylk::Cookie>)> done) {
  const uint64_t request = ++next_request_;
  if (tell(Op::GetAllCookies, head(id).u64(request))) cookie_lists_[request] = std::move(done);
}
void ProxyBackend::set_cookie(sylk::ViewId id, const sylk::Cookie& cookie,
                              std::function<void()> done) {
  cookie_change(Op::SetCookie, id, cookie, std::move(done));
}
void ProxyBackend::delete_cookie(sylk::ViewId id, const sylk::Cookie& cookie,
                                 std::function<void()> done) {
  cookie_change(Op::DeleteCookie, id, cookie, std::move(done));
}
void ProxyBackend::pump_main_loop(std::chrono::milliseconds max_wait) {
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, static_cast<double>(max_wait.count()) / 1000.0, true);
}

bool ProxyBackend::set_cursor(sylk::ViewId id, std::string_view css_name) {
  tell(Op::SetCursor, head(id).bytes(css_name));
  if (!facts_) return true;
  return std::find(facts_->cursors.begin(), facts_->cursors.end(), css_name) !=
         facts_->cursors.end();
}
void ProxyBackend::hide_cursor(sylk::ViewId id) { tell(Op::HideCursor, head(id)); }
void ProxyBackend::show_cursor(sylk::ViewId id) { tell(Op::ShowCursor, head(id)); }
std::optional<sylk::PhysicalPosition> ProxyBackend::pointer_position() {
  // The pointer is the screen's, not a view's: a backend without an editor host of its own
  // answers with what another one reported.
  if (!link_) {
    for (ProxyBackend* other : live_proxies()) {
      if (other != this && other->link_) return other->pointer_;
    }
    return std::nullopt;
  }
  return pointer_;
}
void ProxyBackend::open_in_browser(std::string_view url) {
  Writer w;
  if (ensure_link().ok()) tell(Op::OpenInBrowser, std::move(w.bytes(url)));
}
std::optional<std::filesystem::path> ProxyBackend::downloads_folder() {
  return facts_ ? facts_->downloads_folder : std::nullopt;
}
base::Result<std::string, std::string> ProxyBackend::engine_version() {
  if (!facts_) return base::err(std::string("the editor host has not started yet"));
  return facts_->engine_version;
}

void ProxyBackend::cookie_change(Op op, sylk::ViewId id, const sylk::Cookie& cookie,
                                 std::function<void()> done) {
  const uint64_t request = ++next_request_;
  Writer w = head(id);
  w.u64(request);
  write(w, cookie);
  if (tell(op, std::move(w))) cookie_changes_[request] = std::move(done);
}

}  // namespace proxy

using proxy::ProxyBackend;

void end_all_editor_hosts();

namespace {

// Ends what proxies still alive at unload started.
struct UnloadReaper {
  // The links it ends are finished by the reaper, which therefore goes after it.
  UnloadReaper() { keep_link_reaper_beyond_caller(); }
  ~UnloadReaper() { end_all_editor_hosts(); }
};
UnloadReaper g_unload_reaper;

}  // namespace

std::shared_ptr<sylk::Backend> make_proxy_backend(ProxyOptions options) {
  return std::make_shared<ProxyBackend>(std::move(options));
}

std::optional<std::string> view_cursor(sylk::Backend& backend, sylk::ViewId id) {
  auto* proxy = dynamic_cast<ProxyBackend*>(&backend);
  return proxy ? proxy->view_cursor(id) : std::nullopt;
}

uint64_t editor_host_waits(sylk::Backend& backend) {
  auto* proxy = dynamic_cast<ProxyBackend*>(&backend);
  return proxy ? proxy->waits() : 0;
}

void end_all_editor_hosts() {
  for (ProxyBackend* proxy : proxy::g_live_proxies) proxy->shut_down();
}

}  // namespace sylk_remote
