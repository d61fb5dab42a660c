// The link to the editor host: starting one when none runs and ending it without waiting, the
// pings and the other checks of its health (its end, its silence, a start that does not come),
// serving what it sends from the run loop a bounded number of messages per turn, and handing
// each message to the proxy or to its view. The class is in proxy.h; the view records and
// rebuilding views on a new editor host are in proxy_views.cpp, the crash window, the page's
// start limit and closing the editor in crash_window.cpp, the backend's other calls in
// proxy_backend.cpp.
#include <algorithm>
#include <vector>

#include "link_reaper.h"
#include "proxy.h"
#include "zorv_log/log.h"

namespace sylk_remote::proxy {
namespace {

// Messages served per turn of the run loop: a flooding page cannot hold the host's thread.
constexpr size_t kMessagesPerTurn = 64;

}  // namespace

// Keeps a working link; one that is absent or broken is cleared away by end_link() before a new
// one is made. Success means only that a start was asked for: readiness comes later as Hello in
// handle(), and a failed launch comes through the mailbox to perform().
base::Status<std::string> ProxyBackend::ensure_link() {
  if (link_ && !link_->broken()) return base::ok_status<std::string>();
  end_link();
  // A lost editor stays closed: its host was told, and reopening is the host's to ask.
  if (lost_) return base::err(std::string("the editor host was lost"));
  if (!options_.launch) return base::err(std::string("no launcher"));
  auto pair = socket_pair();
  if (!pair) return base::err(std::string("no socket for the editor host"));
  link_ = std::make_unique<Endpoint>(pair->first, [mailbox = mailbox_] { mailbox->wake(); });
  link_->set_handler([this](const Message& m, Writer* answer) { handle(m, answer); });
  // Empty facts mark the new host as still starting, so check_link() applies the start limit to it
  // and not the silence limit. A ping left over from the previous link must not count against it
  // either.
  facts_.reset();
  unanswered_ping_.reset();
  started_at_ = Clock::now();
  slow_start_logged_ = false;
  // Ties a launch failure to its own link: if launch 3 reports after launch 4 has begun, perform()
  // sees 3 against 4 and drops the report.
  const uint64_t generation = ++link_generation_;
  process_ = options_.launch(pair->second, [mailbox = mailbox_, generation](std::string why) {
    mailbox->report(generation, std::move(why));
  });
  schedule_check();
  return base::ok_status<std::string>();
}

// Needs the host's reply, unlike tell(), so the call goes into the count that waits() gives.
// Without a link it starts none and answers with nothing, as it does when no reply comes.
std::optional<std::string> ProxyBackend::view_cursor(sylk::ViewId id) {
  if (!link_) return std::nullopt;
  auto payload = link_->call(Op::ViewCursor, head(id).take());
  if (!payload) return std::nullopt;
  Reader r(*payload);
  return read_optional<std::string>(r, [](Reader& r) { return r.text(); });
}

// True says that a link existed, not that the message arrived, since the result of the post is
// dropped. The cookie calls keep their callbacks only on true.
bool ProxyBackend::tell(Op op, Writer w) {
  if (!link_) return false;
  (void)link_->post(op, w.take());
  return true;
}
base::Status<sylk::Error> ProxyBackend::tell_status(Op op, Writer w) {
  if (!tell(op, std::move(w))) return closed_or_gone();
  return base::ok_status<sylk::Error>();
}

// Asks for another perform() in a later turn. Signalling a source does not wake a sleeping run
// loop, hence the second call.
void ProxyBackend::signal() {
  CFRunLoopSourceSignal(source_);
  CFRunLoopWakeUp(run_loop_);
}

// Does nothing without a link, so it may be called repeatedly. The link's calls are added to the
// total before link_ is emptied, which keeps waits() from dropping.
void ProxyBackend::end_link() {
  if (!link_) return;
  waits_ += link_->calls_made();
  link_->close();
  retired_.push_back(std::move(link_));
  // A handler can get here while serve() is still running on this very link, and destroying it
  // then would pull the object from under that call. In that case perform() hands it over after
  // serve() returns.
  if (serving_ == 0) hand_over_retired();
  // For checks from outside: the host's thread waited this often for an editor host.
  ZLOG_INFO(kTarget, "editor host link ended; editor host waits on host thread {}", waits_);
  if (process_) std::exchange(process_, nullptr)->end();
  pointer_.reset();
}

void ProxyBackend::hand_over_retired() {
  for (std::unique_ptr<Endpoint>& link : retired_) {
    // Success leaves an empty pointer in the list; a refusal leaves the link here, to be destroyed
    // on this thread and counted as one wait.
    if (hand_over_ended_link(link)) continue;
    link.reset();
    ++waits_;
  }
  retired_.clear();
}

// Arms a timer that fires once, as its interval is 0; check_link() arms the next. At most one is
// pending. Dividing by 1000.0 keeps fractions: 2500 ms would become 2.5 s.
void ProxyBackend::schedule_check() {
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
void ProxyBackend::cancel_check() {
  if (check_timer_ == nullptr) return;
  CFRunLoopRemoveTimer(run_loop_, check_timer_, kCFRunLoopCommonModes);
  CFRelease(std::exchange(check_timer_, nullptr));
}

void ProxyBackend::check_link() {
  // The timer has fired and is spent. Clearing the field first lets schedule_check() arm a new
  // one, whether at the end of this method or from ensure_link() for a new link.
  CFRelease(std::exchange(check_timer_, nullptr));
  if (!link_ || link_->broken()) return;
  const auto now = Clock::now();
  const auto heard = link_->last_heard();
  // Nothing heard since the start. Once anything has been heard the start limit no longer applies,
  // and until Hello has been handled the ping branch does not apply either.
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
    // With a ping sent at 10 s, something heard at 11 s settles it, while something last heard at
    // 9 s leaves it open. This comes before the limit is tested, so that a late answer still
    // counts.
    if (unanswered_ping_ && heard >= *unanswered_ping_) unanswered_ping_.reset();
    if (unanswered_ping_ && now - *unanswered_ping_ > options_.times.silent_limit) {
      ZLOG_WARN(kTarget, "the editor host has answered nothing for {} s; replacing it",
                options_.times.silent_limit.count() / 1000);
      if (process_) process_->kill();
      editor_host_died();
      return;
    }
    // Later pings do not move the time while one is open; otherwise each period would restart the
    // silence and the limit might not be reached.
    if (!unanswered_ping_) unanswered_ping_ = now;
    (void)link_->post(Op::Ping, {});
    // A page that has not committed within the start limit closes the editor (crash_window.cpp).
    if (auto why = page_start_overdue()) {
      lose(*why);
      return;
    }
  }
  schedule_check();
}

// Runs on the GUI thread whenever the source was signalled. A failed launch or a postponed loss
// comes before any messages, and the link's end is looked at after serving.
void ProxyBackend::perform() {
  std::optional<std::string> launch_failed;
  {
    // The lock covers only taking the failure out. lose() runs after it is released, so nothing it
    // leads to can meet the mutex still held.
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
  // A count and not a flag: when a nested serve ends, an outer one may still be using a retired
  // link.
  ++serving_;
  const bool more = link_->serve(kMessagesPerTurn);
  --serving_;
  if (serving_ == 0) hand_over_retired();
  if (lost_later_) {
    lose(*std::exchange(lost_later_, std::nullopt));
    return;
  }
  // The rest waits for another turn: 150 queued messages would take turns of 64, 64 and 22. Below,
  // link_ is tested again because a handler may have ended it.
  if (more) signal();
  if (link_ && link_->broken()) editor_host_died();
}

// The first switch takes messages about the host as a whole and returns; the others begin with a
// view's number, which is read between the two switches. Fields must be read in the order they
// were written.
void ProxyBackend::handle(const Message& message, Writer* answer) {
  Reader r(message.payload);
  switch (message.op) {
    case Op::Hello: {
      EditorHostFacts facts = read_facts(r);
      if (!r.ok()) facts.not_ready = "the editor host's first message could not be read";
      if (!facts.not_ready.empty()) {
        // Only noted here and carried out by perform() after serve() returns, because this runs
        // inside the link's own serve(). ViewFailed and too many crashes go the same way.
        lost_later_ = "the editor host cannot show the editor: " + facts.not_ready;
        signal();
        return;
      }
      // After a restart the facts are empty, so the last scale told is compared. From 1 to 2 the
      // views are notified; a new host that says 2 again disturbs none. The new scale is stored
      // before the events, since views may ask parent_geometry() in response.
      const double answered = facts_ ? facts_->scale_factor : answered_scale_;
      facts_ = std::move(facts);
      ready_at_ = now();
      answered_scale_ = facts_->scale_factor;
      ZLOG_DEBUG(kTarget, "editor host ready after {} ms",
                 std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_at_)
                     .count());
      // Views placed before the display's scale was known are placed again.
      if (answered != facts_->scale_factor) {
        // The numbers are copied and each view looked up again, because an event may remove views
        // and so invalidate an iterator over the map.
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
      // The count comes from the message, so a failed read also ends the loop when fewer cookies
      // follow than it promises.
      for (uint32_t n = r.u32(); n > 0 && r.ok(); --n) cookies.push_back(read_cookie(r));
      // Taken out of the map before it runs: the callback may ask for cookies again, and a
      // repeated reply finds nothing to call.
      if (auto node = cookie_lists_.extract(request)) node.mapped()(std::move(cookies));
      return;
    }
    case Op::CookieDone:
      if (auto node = cookie_changes_.extract(r.u64())) node.mapped()();
      return;
    case Op::Log: {
      // Brings the byte into the range of levels before the cast: 0 becomes 1, and anything above
      // Trace becomes Trace.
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
  // A message that expects no reply has no answer writer; what is written for it goes to a
  // throwaway one.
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
      // The record is brought up to date before the event, whose handler may ask for another load
      // or remove the view; the reference is not used afterwards.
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
      // A message that could not be read still gets an answer, the cautious one, without asking
      // the view. New windows, download destinations, file drags and mouse buttons below do
      // likewise.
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
      // Reached only if the message's first number names an open view; otherwise the lookup above
      // has already dropped it without a log line.
      ZLOG_WARN(kTarget, "unknown op {} from the editor host", static_cast<int>(message.op));
      return;
  }
}

}  // namespace sylk_remote::proxy
