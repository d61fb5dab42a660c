#include "sylk_remote/proxy_backend.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "codec.h"
#include "core_foundation/run_loop.h"
#include "link_reaper.h"
#include "sylk_remote/endpoint.h"
#include "sylk_remote/facts.h"
#include "zorv_log/log.h"

namespace sylk_remote {
namespace {

constexpr std::string_view kTarget = "sylk_remote::proxy";
// Messages served per turn of the run loop: a flooding page cannot hold the host's thread.
constexpr size_t kMessagesPerTurn = 64;
// The largest piece of a scheme task's body in one message: what waits to be sent is held in
// pieces that the allocator reuses, rather than in one block as large as the editor's largest
// file.
constexpr size_t kBodyPiece = 64 * 1024;

std::string too_many_crashes() {
  return fmt::format("the page's process or the editor host ended {} times within {} s",
                     kCrashesThatClose, kCrashWindow.count());
}

using Clock = std::chrono::steady_clock;

sylk::Error gone() { return sylk::Error(sylk::Error::Kind::Io, "the editor host is not running"); }

// What the view was made with and what was done to it since, so that a new editor host can
// make it again, and what the proxy answers about it.
struct ViewRecord {
  sylk::ViewEvents* events = nullptr;
  sylk::ViewOptions options;
  // Schemes, user scripts and the message handler as they were set up, in order: each step's
  // op and its payload after the view's number.
  std::vector<std::pair<Op, std::string>> setup;
  std::optional<double> zoom;
  std::optional<sylk::KeyboardEventRouting> key_routing;
  std::string address;  // the last committed one
  bool inspector_visible = false;
  // When the first load of the page was asked that has not committed yet: loads asked again
  // meanwhile (after its process died) do not restart the page's start limit.
  std::optional<Clock::time_point> load_asked;
};

// How the proxy's run loop is woken from other threads: a link's reader that queued a message
// or saw the end, and the launcher's thread with a failed start. Shared with them, since a
// link's reader and the launcher's callback may still run after the proxy is gone.
struct LaunchMailbox {
  std::mutex mutex;
  CFRunLoopSourceRef source = nullptr;  // null once the proxy is gone
  CFRunLoopRef run_loop = nullptr;
  std::optional<std::pair<uint64_t, std::string>> failure;  // (link generation, why)

  void report(uint64_t generation, std::string why) {
    std::lock_guard lock(mutex);
    if (source == nullptr) return;
    failure.emplace(generation, std::move(why));
    CFRunLoopSourceSignal(source);
    CFRunLoopWakeUp(run_loop);
  }
  void wake() {
    std::lock_guard lock(mutex);
    if (source == nullptr) return;
    CFRunLoopSourceSignal(source);
    CFRunLoopWakeUp(run_loop);
  }
};

// The crashes of the page's process and of the editor host that count for closing the editor:
// those of the last kCrashWindow.
class CrashWindow {
 public:
  // Notes a crash at `now`; true when it is the kCrashesThatClose-th within the window.
  bool closes(Clock::time_point now) {
    std::erase_if(crashes_, [&](Clock::time_point t) { return now - t >= kCrashWindow; });
    crashes_.push_back(now);
    return crashes_.size() >= kCrashesThatClose;
  }

 private:
  std::vector<Clock::time_point> crashes_;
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
    mailbox_->source = source_;
    mailbox_->run_loop = run_loop_;
    live_proxies().push_back(this);
  }

  ~ProxyBackend() override {
    std::erase(live_proxies(), this);
    shut_down();
    {
      std::lock_guard lock(mailbox_->mutex);
      mailbox_->source = nullptr;
    }
    CFRelease(source_);
  }

  // Starts an editor host when none runs; nothing here waits for it.
  base::Status<std::string> ensure_link() {
    if (link_ && !link_->broken()) return base::ok_status<std::string>();
    end_link();
    // A lost editor stays closed: its host was told, and reopening is the host's to ask.
    if (lost_) return base::err(std::string("the editor host was lost"));
    if (!options_.launch) return base::err(std::string("no launcher"));
    auto pair = socket_pair();
    if (!pair) return base::err(std::string("no socket for the editor host"));
    link_ = std::make_unique<Endpoint>(pair->first, [mailbox = mailbox_] { mailbox->wake(); });
    link_->set_handler([this](const Message& m, Writer* answer) { handle(m, answer); });
    facts_.reset();
    unanswered_ping_.reset();
    started_at_ = Clock::now();
    slow_start_logged_ = false;
    const uint64_t generation = ++link_generation_;
    process_ = options_.launch(pair->second, [mailbox = mailbox_, generation](std::string why) {
      mailbox->report(generation, std::move(why));
    });
    schedule_check();
    return base::ok_status<std::string>();
  }

  // The plug-in is going away with this proxy still alive (a host destroyed the plug-in
  // while a view's removal waited on a run loop that nobody turns again): the editor host
  // must not outlive the code that would end it, nor the run loop keep a source into it.
  void shut_down() {
    end_link();
    hand_over_retired();
    cancel_check();
    if (!source_removed_) CFRunLoopRemoveSource(run_loop_, source_, kCFRunLoopCommonModes);
    source_removed_ = true;
  }

  std::optional<std::string> view_cursor(sylk::ViewId id) {
    if (!link_) return std::nullopt;
    auto payload = link_->call(Op::ViewCursor, head(id).take());
    if (!payload) return std::nullopt;
    Reader r(*payload);
    return read_optional<std::string>(r, [](Reader& r) { return r.text(); });
  }

  uint64_t waits() const { return waits_ + (link_ ? link_->calls_made() : 0); }

  // An X11 parent measures y from its top edge, so only the scale matters here: the display's,
  // as the editor host told it.
  std::optional<sylk::ParentGeometry> parent_geometry(uint64_t) override {
    (void)ensure_link();  // the editor host starts while the view is being prepared
    return sylk::ParentGeometry{.scale_factor = answered_scale_,
                                .height = 0.0,
                                .flipped = true};
  }

  base::Status<sylk::Error> create_view(sylk::ViewId id, const sylk::ViewOptions& options,
                                        sylk::ViewEvents& events) override {
    if (auto started = ensure_link(); !started.ok()) {
      // Told from the run loop, not from inside the caller's creation of the view.
      lost_later_ = "no editor host: " + started.error();
      signal();
      return base::err(sylk::Error(sylk::Error::Kind::Io, started.error()));
    }
    ViewRecord& record = views_[id];
    record.events = &events;
    record.options = options;
    post_view(id, options);
    return base::ok_status<sylk::Error>();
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
    return tell_load(id, Op::LoadUrl, std::move(w));
  }
  base::Status<sylk::Error> load_html(sylk::ViewId id, std::string_view html) override {
    return tell_load(id, Op::LoadHtml, head(id).bytes(html));
  }
  void reload(sylk::ViewId id) override { (void)tell_load(id, Op::Reload, head(id)); }
  base::Status<sylk::Error> evaluate_script(sylk::ViewId id, std::string_view script) override {
    return tell_status(Op::EvaluateScript, head(id).bytes(script));
  }
  void finish_scheme_task(sylk::ViewId id, sylk::SchemeTaskId task,
                          const sylk::SchemeResponse& response) override {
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
  // A resize drag sends a frame per step: one that the editor host has not read yet is
  // replaced by the newer one.
  base::Status<sylk::Error> set_frame(sylk::ViewId id, const sylk::Frame& frame) override {
    with_view(id, [&](ViewRecord& v) { v.options.frame = frame; });
    Writer w = head(id);
    write(w, frame);
    if (!link_) return closed_or_gone();
    (void)link_->post(Op::SetFrame, w.take(), id);
    return base::ok_status<sylk::Error>();
  }
  base::Status<sylk::Error> set_hidden(sylk::ViewId id, bool hidden) override {
    with_view(id, [&](ViewRecord& v) { v.options.visible = !hidden; });
    return tell_status(Op::SetHidden, head(id).boolean(hidden));
  }
  void focus_view(sylk::ViewId id) override { tell(Op::FocusView, head(id)); }
  base::Status<sylk::Error> focus_parent(sylk::ViewId id) override {
    return tell_status(Op::FocusParent, head(id));
  }
  void set_key_routing(sylk::ViewId id, const sylk::KeyboardEventRouting& routing) override {
    with_view(id, [&](ViewRecord& v) { v.key_routing = routing; });
    Writer w = head(id);
    write(w, routing);
    tell(Op::SetKeyRouting, std::move(w));
  }
  std::string current_url(sylk::ViewId id) override {
    auto it = views_.find(id);
    return it != views_.end() ? it->second.address : std::string();
  }
  void set_zoom(sylk::ViewId id, double factor) override {
    with_view(id, [&](ViewRecord& v) { v.zoom = factor; });
    if (link_) (void)link_->post(Op::SetZoom, head(id).f64(factor).take(), id);
  }
  void print(sylk::ViewId id, const sylk::PrintMargins& margins) override {
    Writer w = head(id);
    write(w, margins);
    tell(Op::Print, std::move(w));
  }
  void set_inspector_visible(sylk::ViewId id, bool visible) override {
    with_view(id, [&](ViewRecord& v) { v.inspector_visible = visible; });
    tell(Op::SetInspectorVisible, head(id).boolean(visible));
  }
  bool is_inspector_visible(sylk::ViewId id) override {
    auto it = views_.find(id);
    return it != views_.end() && it->second.inspector_visible;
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

  // Whether the theme has the cursor is known from the editor host's start; before that, a
  // cursor is taken to be there.
  bool set_cursor(sylk::ViewId id, std::string_view css_name) override {
    tell(Op::SetCursor, head(id).bytes(css_name));
    if (!facts_) return true;
    return std::find(facts_->cursors.begin(), facts_->cursors.end(), css_name) !=
           facts_->cursors.end();
  }
  void hide_cursor(sylk::ViewId id) override { tell(Op::HideCursor, head(id)); }
  void show_cursor(sylk::ViewId id) override { tell(Op::ShowCursor, head(id)); }
  std::optional<sylk::PhysicalPosition> pointer_position() override {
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
  void open_in_browser(std::string_view url) override {
    Writer w;
    if (ensure_link().ok()) tell(Op::OpenInBrowser, std::move(w.bytes(url)));
  }
  std::optional<std::filesystem::path> downloads_folder() override {
    return facts_ ? facts_->downloads_folder : std::nullopt;
  }
  base::Result<std::string, std::string> engine_version() override {
    if (!facts_) return base::err(std::string("the editor host has not started yet"));
    return facts_->engine_version;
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

  // True while there is a link: a message lost with a link that is dying is made up for by
  // the rebuild that follows its death, or the editor is lost.
  bool tell(Op op, Writer w) {
    if (!link_) return false;
    (void)link_->post(op, w.take());
    return true;
  }
  base::Status<sylk::Error> tell_status(Op op, Writer w) {
    if (!tell(op, std::move(w))) return closed_or_gone();
    return base::ok_status<sylk::Error>();
  }
  // A load of the page, which is to commit within the start limit. A web process that dies
  // again and again before the page commits would otherwise keep a blank editor open.
  base::Status<sylk::Error> tell_load(sylk::ViewId id, Op op, Writer w) {
    auto told = tell_status(op, std::move(w));
    if (told.ok()) {
      with_view(id, [this](ViewRecord& v) {
        if (!v.load_asked) v.load_asked = now();
      });
    }
    return told;
  }
  // A closed editor was reported to the host, which is to destroy it: until then what is asked
  // of its views goes nowhere, answered as done, so that nothing above turns each request into
  // an error line.
  base::Status<sylk::Error> closed_or_gone() const {
    if (lost_) return base::ok_status<sylk::Error>();
    return base::err(gone());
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
    auto done = tell_status(op, with_payload(id, payload));
    if (done.ok()) with_view(id, [&](ViewRecord& v) { v.setup.emplace_back(op, std::move(payload)); });
    return done;
  }
  static Writer with_payload(sylk::ViewId id, std::string_view payload) {
    Writer w = head(id);
    w.raw(payload);
    return w;
  }

  void post_view(sylk::ViewId id, const sylk::ViewOptions& options) {
    Writer w = head(id);
    write(w, options);
    tell(Op::CreateView, std::move(w));
  }

  void signal() {
    CFRunLoopSourceSignal(source_);
    CFRunLoopWakeUp(run_loop_);
  }
  Clock::time_point now() const { return options_.clock ? options_.clock() : Clock::now(); }

  void end_link() {
    if (!link_) return;
    waits_ += link_->calls_made();
    link_->close();
    retired_.push_back(std::move(link_));
    if (serving_ == 0) hand_over_retired();
    // For checks from outside: the host's thread waited this often for an editor host.
    ZLOG_INFO(kTarget, "editor host link ended; editor host waits on host thread {}", waits_);
    if (process_) std::exchange(process_, nullptr)->end();
    pointer_.reset();
  }

  // Ended links go to a thread of ours, which waits for their threads to finish; only while
  // the module is being unloaded does this thread do it, and that counts as a wait.
  void hand_over_retired() {
    for (std::unique_ptr<Endpoint>& link : retired_) {
      if (hand_over_ended_link(link)) continue;
      link.reset();
      ++waits_;
    }
    retired_.clear();
  }

  // The link's upkeep, once per ping period while a link exists: never waits, only looks.
  void schedule_check() {
    if (check_timer_ != nullptr) return;
    CFRunLoopTimerContext context{};
    context.info = this;
    const double delay = static_cast<double>(options_.times.ping_every.count()) / 1000.0;
    check_timer_ = CFRunLoopTimerCreate(
        nullptr, CFAbsoluteTimeGetCurrent() + delay, 0, 0, 0,
        [](CFRunLoopTimerRef, void* info) { static_cast<ProxyBackend*>(info)->check_link(); },
        &context);
    CFRunLoopAddTimer(run_loop_, check_timer_, kCFRunLoopCommonModes);
  }
  void cancel_check() {
    if (check_timer_ == nullptr) return;
    CFRunLoopRemoveTimer(run_loop_, check_timer_, kCFRunLoopCommonModes);
    CFRelease(std::exchange(check_timer_, nullptr));
  }

  // Judged only by what the reader heard after a ping was sent: a host whose thread was busy
  // sent no pings meanwhile, and an editor host that answered the last one is alive.
  void check_link() {
    CFRelease(std::exchange(check_timer_, nullptr));
    if (!link_ || link_->broken()) return;
    const auto now = Clock::now();
    const auto heard = link_->last_heard();
    if (!facts_ && heard <= started_at_) {
      const auto waited = now - started_at_;
      if (waited > options_.times.start_limit) {
        if (process_) process_->kill();
        ZLOG_ERROR(kTarget, "the editor host has not started within {} s",
                   options_.times.start_limit.count() / 1000);
        lose("the editor host did not start");
        return;
      }
      if (waited > options_.times.slow_start && !slow_start_logged_) {
        slow_start_logged_ = true;
        ZLOG_WARN(kTarget, "the editor host has not started after {} s; still waiting",
                  std::chrono::duration_cast<std::chrono::seconds>(waited).count());
      }
    } else if (facts_) {
      if (unanswered_ping_ && heard >= *unanswered_ping_) unanswered_ping_.reset();
      if (unanswered_ping_ && now - *unanswered_ping_ > options_.times.silent_limit) {
        ZLOG_WARN(kTarget, "the editor host has answered nothing for {} s; replacing it",
                  options_.times.silent_limit.count() / 1000);
        if (process_) process_->kill();
        editor_host_died();
        return;
      }
      if (!unanswered_ping_) unanswered_ping_ = now;
      (void)link_->post(Op::Ping, {});
      // A page whose process cannot start or hangs before its first commit leaves the editor
      // blank for good while the editor host itself answers: given the time an editor host has
      // to start, counted from when it was ready.
      const auto page_now = this->now();
      for (const auto& [id, view] : views_) {
        if (view.load_asked &&
            page_now - std::max(*view.load_asked, ready_at_) > options_.times.start_limit) {
          lose(fmt::format("the page did not start loading within {} s",
                           std::chrono::duration<double>(options_.times.start_limit).count()));
          return;
        }
      }
    }
    schedule_check();
  }

  void perform() {
    std::optional<std::string> launch_failed;
    {
      std::lock_guard lock(mailbox_->mutex);
      if (mailbox_->failure && mailbox_->failure->first == link_generation_ && link_) {
        launch_failed = std::move(mailbox_->failure->second);
      }
      mailbox_->failure.reset();
    }
    if (launch_failed) {
      lose("no editor host: " + *launch_failed);
      return;
    }
    if (lost_later_) {
      lose(*std::exchange(lost_later_, std::nullopt));
      return;
    }
    if (!link_) return;
    ++serving_;
    const bool more = link_->serve(kMessagesPerTurn);
    --serving_;
    if (serving_ == 0) hand_over_retired();
    if (lost_later_) {
      lose(*std::exchange(lost_later_, std::nullopt));
      return;
    }
    if (more) signal();
    if (link_ && link_->broken()) editor_host_died();
  }

  // The editor host is gone while views are open: a new one makes each view again as it was,
  // and each view then hears that its page's process ended (it loads its page again), unless
  // this was one crash too many.
  void editor_host_died() {
    end_link();
    if (views_.empty()) return;
    ZLOG_WARN(kTarget, "the editor host ended with {} view(s) open", views_.size());
    if (crashes_.closes(now())) {
      lose(too_many_crashes());
      return;
    }
    if (auto started = ensure_link(); !started.ok()) {
      lose("the editor host could not be started again: " + started.error());
      return;
    }
    for (auto& [id, view] : views_) rebuild(id, view);
    std::vector<sylk::ViewId> ids;
    for (const auto& [id, view] : views_) ids.push_back(id);
    for (sylk::ViewId id : ids) {
      if (auto it = views_.find(id); it != views_.end()) it->second.events->web_process_terminated();
    }
  }

  void rebuild(sylk::ViewId id, const ViewRecord& view) {
    post_view(id, view.options);
    for (const auto& [op, payload] : view.setup) tell(op, with_payload(id, payload));
    if (view.zoom) tell(Op::SetZoom, head(id).f64(*view.zoom));
    if (view.key_routing) {
      Writer w = head(id);
      write(w, *view.key_routing);
      tell(Op::SetKeyRouting, std::move(w));
    }
    // The page is not loaded here: the view loads it again when it hears of the crash, at the
    // address committed last or, when none had committed, the one it had asked for.
  }

  void lose(const std::string& why) {
    if (lost_) return;
    lost_ = true;
    ZLOG_ERROR(kTarget, "the editor is closed: {}", why);
    end_link();
    cancel_check();
    if (options_.on_lost) options_.on_lost(why);
  }

  void handle(const Message& message, Writer* answer) {
    Reader r(message.payload);
    switch (message.op) {
      case Op::Hello: {
        EditorHostFacts facts = read_facts(r);
        if (!r.ok()) facts.not_ready = "the editor host's first message could not be read";
        if (!facts.not_ready.empty()) {
          lost_later_ = "the editor host cannot show the editor: " + facts.not_ready;
          signal();
          return;
        }
        const double answered = facts_ ? facts_->scale_factor : answered_scale_;
        facts_ = std::move(facts);
        ready_at_ = now();
        answered_scale_ = facts_->scale_factor;
        ZLOG_DEBUG(kTarget, "editor host ready after {} ms",
                   std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_at_)
                       .count());
        // Views placed before the display's scale was known are placed again.
        if (answered != facts_->scale_factor) {
          std::vector<sylk::ViewId> ids;
          for (const auto& [id, view] : views_) ids.push_back(id);
          for (sylk::ViewId id : ids) {
            if (auto it = views_.find(id); it != views_.end()) it->second.events->parent_geometry_changed();
          }
        }
        return;
      }
      case Op::Pong: return;  // its arrival is what counts
      case Op::PointerMoved: {
        sylk::PhysicalPosition p;
        p.x = r.i32();
        p.y = r.i32();
        if (r.ok()) pointer_ = p;
        return;
      }
      case Op::CookiesListed: {
        const uint64_t request = r.u64();
        std::vector<sylk::Cookie> cookies;
        for (uint32_t n = r.u32(); n > 0 && r.ok(); --n) cookies.push_back(read_cookie(r));
        if (auto node = cookie_lists_.extract(request)) node.mapped()(std::move(cookies));
        return;
      }
      case Op::CookieDone:
        if (auto node = cookie_changes_.extract(r.u64())) node.mapped()();
        return;
      case Op::Log: {
        const auto level = static_cast<zorv_log::Level>(
            std::clamp<uint8_t>(r.u8(), 1, static_cast<uint8_t>(zorv_log::Level::Trace)));
        const std::string target = "editor_host::" + r.text();
        const std::string text = r.text();
        if (r.ok() && zorv_log::enabled(level, target)) zorv_log::log(level, target, text);
        return;
      }
      default:
        break;
    }
    const sylk::ViewId id = r.u32();
    auto it = views_.find(id);
    if (it == views_.end()) return;  // removed meanwhile: its events go nowhere
    ViewRecord& view = it->second;
    sylk::ViewEvents& events = *view.events;
    Writer ignored;
    Writer& out = answer ? *answer : ignored;
    switch (message.op) {
      case Op::ViewFailed: {
        const std::string why = r.text();
        lost_later_ = "the web view could not be made: " + why;
        signal();
        return;
      }
      case Op::LoadCommitted: {
        const std::string url = r.text();
        view.address = url;
        view.load_asked.reset();
        events.load_committed(url);
        return;
      }
      case Op::LoadFinished: events.load_finished(r.text()); return;
      case Op::TitleChanged: events.title_changed(r.text()); return;
      case Op::WebProcessTerminated:
        if (crashes_.closes(now())) {
          lost_later_ = too_many_crashes();
          signal();
          return;
        }
        events.web_process_terminated();
        return;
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
  CFRunLoopTimerRef check_timer_ = nullptr;
  std::shared_ptr<LaunchMailbox> mailbox_ = std::make_shared<LaunchMailbox>();
  std::unique_ptr<Endpoint> link_;
  uint64_t link_generation_ = 0;
  std::shared_ptr<EditorHostProcess> process_;
  Clock::time_point started_at_;
  Clock::time_point ready_at_;  // when the editor host said it is ready
  bool slow_start_logged_ = false;
  // When the oldest ping that nothing has been heard after was sent.
  std::optional<Clock::time_point> unanswered_ping_;
  std::optional<EditorHostFacts> facts_;  // once the editor host said it is ready
  // The display's scale as answered: 1 until an editor host told it, then the last one told.
  double answered_scale_ = 1.0;
  std::optional<sylk::PhysicalPosition> pointer_;
  uint64_t waits_ = 0;  // of links ended
  std::map<sylk::ViewId, ViewRecord> views_;
  uint64_t next_request_ = 0;
  std::map<uint64_t, std::function<void(std::vector<sylk::Cookie>)>> cookie_lists_;
  std::map<uint64_t, std::function<void()>> cookie_changes_;
  // Links ended while one of their messages was being served; freed when no serve runs.
  std::vector<std::unique_ptr<Endpoint>> retired_;
  int serving_ = 0;
  std::optional<std::string> lost_later_;  // a loss to report at the next turn
  CrashWindow crashes_;
  bool source_removed_ = false;
  bool lost_ = false;  // reported lost: no editor host is started again
};

}  // namespace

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
  for (ProxyBackend* proxy : g_live_proxies) proxy->shut_down();
}

}  // namespace sylk_remote
