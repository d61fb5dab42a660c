#include "sylk_remote/proxy_backend.h"

#include <algorithm>
#include <map>
#include <vector>

#include "codec.h"
#include "core_foundation/run_loop.h"
#include "sylk_remote/endpoint.h"
#include "zorv_log/log.h"

namespace sylk_remote {
namespace {

constexpr std::string_view kTarget = "sylk_remote::proxy";
// Messages served per turn of the run loop: a flooding page cannot hold the host's thread.
constexpr size_t kMessagesPerTurn = 64;

sylk::Error gone() { return sylk::Error(sylk::Error::Kind::Io, "the editor host is not running"); }

// What the view was made with and what was done to it since, so that a new editor host can
// make it again.
struct ViewRecord {
  sylk::ViewEvents* events = nullptr;
  sylk::ViewOptions options;
  // Schemes, user scripts and the message handler as they were set up, in order: each step's
  // op and its payload after the view's number.
  std::vector<std::pair<Op, std::string>> setup;
  std::optional<double> zoom;
  std::string address;  // the last committed one
  bool rebuilt = false;  // it was made again after a death of the editor host once already
};

class ProxyBackend;
// The proxies alive on the GUI thread. Defined before the reaper below, so that it is still
// there when the reaper runs at unload.
std::vector<ProxyBackend*> g_live_proxies;
std::vector<ProxyBackend*>& live_proxies() { return g_live_proxies; }

class ProxyBackend final : public sylk::Backend {
 public:
  explicit ProxyBackend(ProxyOptions options) : options_(std::move(options)) {
    run_loop_ = CFRunLoopGetCurrent();
    CFRunLoopSourceContext context{};
    context.info = this;
    context.perform = [](void* info) { static_cast<ProxyBackend*>(info)->perform(); };
    source_ = CFRunLoopSourceCreate(nullptr, 0, &context);
    CFRunLoopAddSource(run_loop_, source_, kCFRunLoopCommonModes);
    live_proxies().push_back(this);
  }

  ~ProxyBackend() override {
    std::erase(live_proxies(), this);
    shut_down();
    CFRelease(source_);
  }

  base::Status<std::string> ensure_link() {
    if (link_ && !link_->broken()) return base::ok_status<std::string>();
    end_link();
    // A lost editor stays closed: its host was told, and reopening is the host's to ask.
    if (lost_) return base::err(std::string("the editor host was lost"));
    auto launched = options_.launch ? options_.launch()
                                    : base::Result<Link, std::string>(base::err(std::string("no launcher")));
    if (!launched.ok()) return base::err(std::move(launched).error());
    end_child_ = std::move(launched->end);
    link_ = std::make_unique<Endpoint>(launched->fd, [this] {
      CFRunLoopSourceSignal(source_);
      CFRunLoopWakeUp(run_loop_);
    });
    link_->set_handler([this](const Message& m, Writer* answer) { handle(m, answer); });
    auto pong = link_->call(Op::Ping, {}, kStartBudget);
    std::string why = "the editor host did not answer";
    if (pong) {
      Reader r(*pong);
      why = r.text();
      if (r.ok() && why.empty()) return base::ok_status<std::string>();
    }
    end_link();
    return base::err(std::move(why));
  }

  // The plug-in is going away with this proxy still alive (a host destroyed the plug-in
  // while a view's removal waited on a run loop that nobody turns again): the editor host
  // must not outlive the code that would end it, nor the run loop keep a source into it.
  void shut_down() {
    end_link();
    retired_.clear();
    if (!source_removed_) CFRunLoopRemoveSource(run_loop_, source_, kCFRunLoopCommonModes);
    source_removed_ = true;
  }

  std::optional<std::string> view_cursor(sylk::ViewId id) {
    auto payload = ask(Op::ViewCursor, head(id));
    if (!payload) return std::nullopt;
    Reader r(*payload);
    return read_optional<std::string>(r, [](Reader& r) { return r.text(); });
  }

  std::optional<sylk::ParentGeometry> parent_geometry(uint64_t parent_window) override {
    if (!ensure_link().ok()) return std::nullopt;
    Writer w;
    auto payload = ask(Op::ParentGeometry, std::move(w.u64(parent_window)));
    if (!payload) return std::nullopt;
    Reader r(*payload);
    return read_optional<sylk::ParentGeometry>(r, read_parent_geometry);
  }

  base::Status<sylk::Error> create_view(sylk::ViewId id, const sylk::ViewOptions& options,
                                        sylk::ViewEvents& events) override {
    if (auto started = ensure_link(); !started.ok()) {
      // Told from the run loop, not from inside the caller's creation of the view.
      lost_later_ = "no editor host: " + started.error();
      signal();
      return base::err(sylk::Error(sylk::Error::Kind::Io, started.error()));
    }
    // Known before it is made: the engine may report on it while it is being made.
    ViewRecord& record = views_[id];
    record.events = &events;
    record.options = options;
    auto made = make_view(id, options);
    if (!made.ok()) {
      views_.erase(id);
      if (views_.empty()) end_link();
    }
    return made;
  }

  base::Status<sylk::Error> register_scheme(sylk::ViewId id, std::string_view scheme) override {
    Writer w;
    return set_up(id, Op::RegisterScheme, w.bytes(scheme).take());
  }
  base::Status<sylk::Error> add_user_script(sylk::ViewId id, std::string_view source,
                                            bool main_frame_only) override {
    Writer w;
    return set_up(id, Op::AddUserScript, w.bytes(source).boolean(main_frame_only).take());
  }
  base::Status<sylk::Error> add_script_message_handler(sylk::ViewId id) override {
    return set_up(id, Op::AddScriptMessageHandler, {});
  }
  void remove_script_message_handler(sylk::ViewId id) override {
    with_view(id, [](ViewRecord& v) { v.setup.emplace_back(Op::RemoveScriptMessageHandler, ""); });
    tell(Op::RemoveScriptMessageHandler, head(id));
  }
  base::Status<sylk::Error> load_url(sylk::ViewId id, std::string_view url,
                                     const sylk::HttpHeaders& headers) override {
    Writer w = head(id);
    w.bytes(url);
    write(w, headers);
    return ask_status(Op::LoadUrl, std::move(w));
  }
  base::Status<sylk::Error> load_html(sylk::ViewId id, std::string_view html) override {
    return ask_status(Op::LoadHtml, head(id).bytes(html));
  }
  void reload(sylk::ViewId id) override { tell(Op::Reload, head(id)); }
  base::Status<sylk::Error> evaluate_script(sylk::ViewId id, std::string_view script) override {
    return tell_status(Op::EvaluateScript, head(id).bytes(script));
  }
  void finish_scheme_task(sylk::ViewId id, sylk::SchemeTaskId task,
                          const sylk::SchemeResponse& response) override {
    Writer w = head(id);
    w.u64(task);
    write(w, response);
    tell(Op::FinishSchemeTask, std::move(w));
  }
  base::Status<sylk::Error> set_frame(sylk::ViewId id, const sylk::Frame& frame) override {
    with_view(id, [&](ViewRecord& v) { v.options.frame = frame; });
    Writer w = head(id);
    write(w, frame);
    return tell_status(Op::SetFrame, std::move(w));
  }
  base::Status<sylk::Error> set_hidden(sylk::ViewId id, bool hidden) override {
    with_view(id, [&](ViewRecord& v) { v.options.visible = !hidden; });
    return tell_status(Op::SetHidden, head(id).boolean(hidden));
  }
  void focus_view(sylk::ViewId id) override { tell(Op::FocusView, head(id)); }
  base::Status<sylk::Error> focus_parent(sylk::ViewId id) override {
    return tell_status(Op::FocusParent, head(id));
  }
  std::string current_url(sylk::ViewId id) override {
    auto payload = ask(Op::CurrentUrl, head(id));
    return payload ? Reader(*payload).text() : std::string();
  }
  void set_zoom(sylk::ViewId id, double factor) override {
    with_view(id, [&](ViewRecord& v) { v.zoom = factor; });
    tell(Op::SetZoom, head(id).f64(factor));
  }
  void print(sylk::ViewId id, const sylk::PrintMargins& margins) override {
    Writer w = head(id);
    write(w, margins);
    tell(Op::Print, std::move(w));
  }
  void set_inspector_visible(sylk::ViewId id, bool visible) override {
    tell(Op::SetInspectorVisible, head(id).boolean(visible));
  }
  bool is_inspector_visible(sylk::ViewId id) override {
    return ask_bool(Op::IsInspectorVisible, head(id));
  }
  void clear_browsing_data(sylk::ViewId id) override { tell(Op::ClearBrowsingData, head(id)); }

  void get_all_cookies(sylk::ViewId id,
                       std::function<void(std::vector<sylk::Cookie>)> done) override {
    const uint64_t request = ++next_request_;
    if (tell(Op::GetAllCookies, head(id).u64(request))) cookie_lists_[request] = std::move(done);
  }
  void set_cookie(sylk::ViewId id, const sylk::Cookie& cookie, std::function<void()> done) override {
    cookie_change(Op::SetCookie, id, cookie, std::move(done));
  }
  void delete_cookie(sylk::ViewId id, const sylk::Cookie& cookie,
                     std::function<void()> done) override {
    cookie_change(Op::DeleteCookie, id, cookie, std::move(done));
  }
  void pump_main_loop(std::chrono::milliseconds max_wait) override {
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, static_cast<double>(max_wait.count()) / 1000.0, true);
  }

  bool has_keyboard_focus(sylk::ViewId id) override {
    return ask_bool(Op::HasKeyboardFocus, head(id));
  }
  // The key calls come during a key event of the editor host, which waits for them in order:
  // they are calls, so that each is done before the key event's answer.
  void forward_key_to_parent(sylk::ViewId id, const sylk::KeyEvent& event) override {
    ask_key(Op::ForwardKeyToParent, id, event);
  }
  void deliver_key_down(sylk::ViewId id, const sylk::KeyEvent& event) override {
    ask_key(Op::DeliverKeyDown, id, event);
  }
  void deliver_key_equivalent(sylk::ViewId id, const sylk::KeyEvent& event) override {
    ask_key(Op::DeliverKeyEquivalent, id, event);
  }
  bool run_edit_command(sylk::ViewId id, sylk::EditCommand command) override {
    return ask_bool(Op::RunEditCommand, head(id).u8(static_cast<uint8_t>(command)));
  }
  bool set_cursor(sylk::ViewId id, std::string_view css_name) override {
    return ask_bool(Op::SetCursor, head(id).bytes(css_name));
  }
  void hide_cursor(sylk::ViewId id) override { tell(Op::HideCursor, head(id)); }
  void show_cursor(sylk::ViewId id) override { tell(Op::ShowCursor, head(id)); }
  std::optional<sylk::PhysicalPosition> pointer_position() override {
    // The pointer is the screen's, not a view's: a backend without an editor host of its own
    // asks one that has one rather than starting another.
    if (!link_) {
      for (ProxyBackend* other : live_proxies()) {
        if (other != this && other->link_) return other->pointer_position();
      }
      return std::nullopt;
    }
    auto payload = ask(Op::PointerPosition, Writer());
    if (!payload) return std::nullopt;
    Reader r(*payload);
    auto position = read_optional<sylk::PhysicalPosition>(r, [](Reader& r) {
      sylk::PhysicalPosition p;
      p.x = r.i32();
      p.y = r.i32();
      return p;
    });
    return r.ok() ? position : std::nullopt;
  }
  void open_in_browser(std::string_view url) override {
    Writer w;
    tell(Op::OpenInBrowser, std::move(w.bytes(url)));
  }
  std::optional<std::filesystem::path> downloads_folder() override {
    auto payload = ask(Op::DownloadsFolder, Writer());
    if (!payload) return std::nullopt;
    Reader r(*payload);
    return read_optional<std::filesystem::path>(r, read_path);
  }
  base::Result<std::string, std::string> engine_version() override {
    auto payload = ask(Op::EngineVersion, Writer());
    if (!payload) return base::err(std::string("the editor host is not running"));
    Reader r(*payload);
    const bool ok = r.boolean();
    std::string text = r.text();
    if (ok && r.ok()) return text;
    return base::err(std::move(text));
  }

  void remove_view(sylk::ViewId id) override {
    if (views_.erase(id) == 0) return;
    tell(Op::RemoveView, head(id));
    // The editor host ends by itself after its last view; the link is closed here as well, so
    // that it also ends when it missed that message.
    if (views_.empty()) end_link();
  }

 private:
  static Writer head(sylk::ViewId id) {
    Writer w;
    w.u32(id);
    return w;
  }

  template <class F>
  void with_view(sylk::ViewId id, F f) {
    if (auto it = views_.find(id); it != views_.end()) f(it->second);
  }

  bool tell(Op op, Writer w) { return link_ && link_->post(op, w.take()); }
  base::Status<sylk::Error> tell_status(Op op, Writer w) {
    if (!tell(op, std::move(w))) return base::err(gone());
    return base::ok_status<sylk::Error>();
  }
  // The answer's payload, none when the editor host gave none.
  std::optional<std::string> ask(Op op, Writer w) {
    if (!link_) return std::nullopt;
    auto payload = link_->call(op, w.take());
    // A call that got no answer: the editor host counts as dead, and the run loop's next
    // turn handles that.
    if (!payload) signal();
    return payload;
  }
  base::Status<sylk::Error> ask_status(Op op, Writer w) {
    auto payload = ask(op, std::move(w));
    if (!payload) return base::err(gone());
    Reader r(*payload);
    auto status = read_status(r);
    if (!r.ok()) return base::err(gone());
    return status;
  }
  bool ask_bool(Op op, Writer w) {
    auto payload = ask(op, std::move(w));
    if (!payload) return false;
    Reader r(*payload);
    const bool answer = r.boolean();
    return r.ok() && answer;
  }
  void ask_key(Op op, sylk::ViewId id, const sylk::KeyEvent& event) {
    Writer w = head(id);
    write(w, event);
    (void)ask(op, std::move(w));
  }
  void cookie_change(Op op, sylk::ViewId id, const sylk::Cookie& cookie,
                     std::function<void()> done) {
    const uint64_t request = ++next_request_;
    Writer w = head(id);
    w.u64(request);
    write(w, cookie);
    if (tell(op, std::move(w))) cookie_changes_[request] = std::move(done);
  }

  // One step of a view's setup, which a new editor host repeats.
  base::Status<sylk::Error> set_up(sylk::ViewId id, Op op, std::string payload) {
    auto done = ask_status(op, with_payload(id, payload));
    if (done.ok()) with_view(id, [&](ViewRecord& v) { v.setup.emplace_back(op, std::move(payload)); });
    return done;
  }
  static Writer with_payload(sylk::ViewId id, std::string_view payload) {
    Writer w = head(id);
    w.raw(payload);
    return w;
  }

  base::Status<sylk::Error> make_view(sylk::ViewId id, const sylk::ViewOptions& options) {
    Writer w = head(id);
    write(w, options);
    return ask_status(Op::CreateView, std::move(w));
  }

  void signal() {
    CFRunLoopSourceSignal(source_);
    CFRunLoopWakeUp(run_loop_);
  }

  void end_link() {
    if (!link_) return;
    link_->close();
    retired_.push_back(std::move(link_));
    if (serving_ == 0) retired_.clear();
    if (end_child_) std::exchange(end_child_, {})();
  }

  void perform() {
    if (lost_later_) {
      lose(*std::exchange(lost_later_, std::nullopt));
      return;
    }
    if (!link_) return;
    ++serving_;
    const bool more = link_->serve(kMessagesPerTurn);
    --serving_;
    if (serving_ == 0) retired_.clear();
    if (more) signal();
    if (link_ && link_->broken()) editor_host_died();
  }

  // The editor host is gone while views are open: a new one makes each view again as it was,
  // and each view then hears that its page's process ended (it reloads its page once).
  void editor_host_died() {
    end_link();
    if (views_.empty()) return;
    ZLOG_WARN(kTarget, "the editor host ended with {} view(s) open", views_.size());
    std::string why;
    bool again = std::any_of(views_.begin(), views_.end(),
                             [](const auto& v) { return v.second.rebuilt; });
    if (again) {
      why = "the editor host ended again";
    } else if (auto started = ensure_link(); !started.ok()) {
      why = "the editor host could not be started again: " + started.error();
    } else {
      for (auto& [id, view] : views_) {
        auto rebuilt = rebuild(id, view);
        if (!rebuilt.ok()) {
          why = "a view could not be made again: " + rebuilt.error().text();
          break;
        }
        view.rebuilt = true;
      }
    }
    if (!why.empty()) {
      lose(why);
      return;
    }
    std::vector<sylk::ViewId> ids;
    for (const auto& [id, view] : views_) ids.push_back(id);
    for (sylk::ViewId id : ids) {
      if (auto it = views_.find(id); it != views_.end()) it->second.events->web_process_terminated();
    }
  }

  base::Status<sylk::Error> rebuild(sylk::ViewId id, const ViewRecord& view) {
    if (auto made = make_view(id, view.options); !made.ok()) return made;
    for (const auto& [op, payload] : view.setup) {
      if (op == Op::RemoveScriptMessageHandler) {
        tell(op, head(id));
      } else if (auto done = ask_status(op, with_payload(id, payload)); !done.ok()) {
        return done;
      }
    }
    if (view.zoom) tell(Op::SetZoom, head(id).f64(*view.zoom));
    if (!view.address.empty()) {
      Writer w = head(id);
      w.bytes(view.address);
      write(w, sylk::HttpHeaders{});
      if (auto done = ask_status(Op::LoadUrl, std::move(w)); !done.ok()) return done;
    }
    return base::ok_status<sylk::Error>();
  }

  void lose(const std::string& why) {
    lost_ = true;
    ZLOG_ERROR(kTarget, "the editor is closed: {}", why);
    end_link();
    if (options_.on_lost) options_.on_lost(why);
  }

  void handle(const Message& message, Writer* answer) {
    Reader r(message.payload);
    if (message.op == Op::CookiesListed) {
      const uint64_t request = r.u64();
      std::vector<sylk::Cookie> cookies;
      for (uint32_t n = r.u32(); n > 0 && r.ok(); --n) cookies.push_back(read_cookie(r));
      if (auto node = cookie_lists_.extract(request)) node.mapped()(std::move(cookies));
      return;
    }
    if (message.op == Op::CookieDone) {
      if (auto node = cookie_changes_.extract(r.u64())) node.mapped()();
      return;
    }
    if (message.op == Op::Log) {
      const auto level = static_cast<zorv_log::Level>(
          std::clamp<uint8_t>(r.u8(), 1, static_cast<uint8_t>(zorv_log::Level::Trace)));
      const std::string target = "editor_host::" + r.text();
      const std::string text = r.text();
      if (r.ok() && zorv_log::enabled(level, target)) zorv_log::log(level, target, text);
      return;
    }
    const sylk::ViewId id = r.u32();
    auto it = views_.find(id);
    if (it == views_.end()) return;  // removed meanwhile: its events go nowhere
    ViewRecord& view = it->second;
    sylk::ViewEvents& events = *view.events;
    Writer ignored;
    Writer& out = answer ? *answer : ignored;
    switch (message.op) {
      case Op::LoadCommitted: {
        const std::string url = r.text();
        view.address = url;
        events.load_committed(url);
        return;
      }
      case Op::LoadFinished: events.load_finished(r.text()); return;
      case Op::TitleChanged: events.title_changed(r.text()); return;
      case Op::WebProcessTerminated: events.web_process_terminated(); return;
      case Op::ScriptMessage: {
        const std::string frame_url = r.text();
        auto body = read_optional<std::string>(r, [](Reader& r) { return r.text(); });
        if (r.ok()) events.script_message(frame_url, std::move(body));
        return;
      }
      case Op::SchemeTaskStarted: {
        const sylk::SchemeTaskId task = r.u64();
        const std::string scheme = r.text();
        sylk::SchemeRequest request;
        request.method = r.text();
        request.uri = r.text();
        request.headers = read_header_list(r);
        request.body = read_optional<std::vector<uint8_t>>(r, [](Reader& r) { return r.byte_vector(); });
        if (r.ok()) events.scheme_task_started(task, scheme, std::move(request));
        return;
      }
      case Op::SchemeTaskStopped: events.scheme_task_stopped(r.u64()); return;
      case Op::NavigationAction: {
        const auto action = read_navigation_action(r);
        out.u8(static_cast<uint8_t>(r.ok() ? events.navigation_action(action)
                                           : sylk::NavigationDecision::Cancel));
        return;
      }
      case Op::NavigationResponse:
        out.u8(static_cast<uint8_t>(events.navigation_response(r.boolean())));
        return;
      case Op::MediaCaptureAllowed: out.boolean(events.media_capture_allowed()); return;
      case Op::NewWindow: {
        const std::string url = r.text();
        const auto hints = read_window_request_hints(r);
        write(out, r.ok() ? events.new_window(url, hints) : sylk::NewWindowDecision::deny());
        return;
      }
      case Op::DownloadDestination: {
        const std::string url = r.text();
        const std::string name = r.text();
        write_optional(out, r.ok() ? events.download_destination(url, name) : std::nullopt,
                       [](Writer& w, const std::filesystem::path& p) { write(w, p); });
        return;
      }
      case Op::DownloadFinished: {
        const std::string url = r.text();
        events.download_finished(url, r.boolean());
        return;
      }
      case Op::KeyEvent: {
        const auto event = read_key_event(r);
        out.boolean(r.ok() && events.key_event(event));
        return;
      }
      case Op::KeyEquivalent: {
        const auto event = read_key_event(r);
        out.u8(static_cast<uint8_t>(r.ok() ? events.key_equivalent(event)
                                           : sylk::KeyEquivalentResult::PassToHost));
        return;
      }
      case Op::UnhandledKey: {
        const auto event = read_key_event(r);
        if (r.ok()) events.unhandled_key(event);
        return;
      }
      case Op::FileDrag: {
        const auto drag = read_drag_input(r);
        out.u8(static_cast<uint8_t>(r.ok() ? events.file_drag(drag)
                                           : sylk::DragAnswer::LeaveToEngine));
        return;
      }
      case Op::MouseButton: {
        const auto event = read_mouse_button_event(r);
        out.boolean(r.ok() && events.mouse_button(event));
        return;
      }
      default:
        ZLOG_WARN(kTarget, "unknown op {} from the editor host", static_cast<int>(message.op));
        return;
    }
  }

  ProxyOptions options_;
  CFRunLoopRef run_loop_ = nullptr;
  CFRunLoopSourceRef source_ = nullptr;
  std::unique_ptr<Endpoint> link_;
  std::function<void()> end_child_;
  std::map<sylk::ViewId, ViewRecord> views_;
  uint64_t next_request_ = 0;
  std::map<uint64_t, std::function<void(std::vector<sylk::Cookie>)>> cookie_lists_;
  std::map<uint64_t, std::function<void()>> cookie_changes_;
  // Links ended while one of their messages was being served; freed when no serve runs.
  std::vector<std::unique_ptr<Endpoint>> retired_;
  int serving_ = 0;
  std::optional<std::string> lost_later_;  // a loss to report at the next turn
  bool source_removed_ = false;
  bool lost_ = false;  // reported lost: no editor host is started again
};

}  // namespace

void end_all_editor_hosts();

namespace {

// Ends what proxies still alive at unload started.
struct UnloadReaper {
  ~UnloadReaper() {
    end_all_editor_hosts();
  }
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

void end_all_editor_hosts() {
  for (ProxyBackend* proxy : g_live_proxies) proxy->shut_down();
}

}  // namespace sylk_remote
