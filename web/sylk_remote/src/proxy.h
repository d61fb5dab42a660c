// The proxy backend's one class, shared by the files that define it (the contract is in
// sylk_remote/proxy_backend.h): its lifetime and the backend calls that only pass a message on
// are in proxy_backend.cpp, the link (starting and ending an editor host, the pings, the
// messages it sends) in proxy_link.cpp, the view records and rebuilding views on a new editor
// host in proxy_views.cpp, and the crash window with the start limit and closing the editor in
// crash_window.cpp. GUI thread only, but for the mailbox.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec.h"
#include "core_foundation/run_loop.h"
#include "crash_window.h"
#include "sylk_remote/endpoint.h"
#include "sylk_remote/facts.h"
#include "sylk_remote/proxy_backend.h"

namespace sylk_remote::proxy {

inline constexpr std::string_view kTarget = "sylk_remote::proxy";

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

class ProxyBackend final : public sylk::Backend {
 public:
  explicit ProxyBackend(ProxyOptions options);
  ~ProxyBackend() override;

  // Starts an editor host when none runs; nothing here waits for it.
  base::Status<std::string> ensure_link();

  // The plug-in is going away with this proxy still alive (a host destroyed the plug-in
  // while a view's removal waited on a run loop that nobody turns again): the editor host
  // must not outlive the code that would end it, nor the run loop keep a source into it.
  void shut_down();

  std::optional<std::string> view_cursor(sylk::ViewId id);

  uint64_t waits() const { return waits_ + (link_ ? link_->calls_made() : 0); }

  // An X11 parent measures y from its top edge, so only the scale matters here: the display's,
  // as the editor host told it.
  std::optional<sylk::ParentGeometry> parent_geometry(uint64_t) override;

  base::Status<sylk::Error> create_view(sylk::ViewId id, const sylk::ViewOptions& options,
                                        sylk::ViewEvents& events) override;

  base::Status<sylk::Error> register_scheme(sylk::ViewId id, std::string_view scheme) override;
  base::Status<sylk::Error> add_user_script(sylk::ViewId id, std::string_view source,
                                            bool main_frame_only) override;
  base::Status<sylk::Error> add_script_message_handler(sylk::ViewId id) override;
  void remove_script_message_handler(sylk::ViewId id) override;
  base::Status<sylk::Error> load_url(sylk::ViewId id, std::string_view url,
                                     const sylk::HttpHeaders& headers) override;
  base::Status<sylk::Error> load_html(sylk::ViewId id, std::string_view html) override;
  void reload(sylk::ViewId id) override;
  base::Status<sylk::Error> evaluate_script(sylk::ViewId id, std::string_view script) override;
  void finish_scheme_task(sylk::ViewId id, sylk::SchemeTaskId task,
                          const sylk::SchemeResponse& response) override;
  // A resize drag sends a frame per step: one that the editor host has not read yet is
  // replaced by the newer one.
  base::Status<sylk::Error> set_frame(sylk::ViewId id, const sylk::Frame& frame) override;
  base::Status<sylk::Error> set_hidden(sylk::ViewId id, bool hidden) override;
  void focus_view(sylk::ViewId id) override;
  base::Status<sylk::Error> focus_parent(sylk::ViewId id) override;
  void set_key_routing(sylk::ViewId id, const sylk::KeyboardEventRouting& routing) override;
  std::string current_url(sylk::ViewId id) override;
  void set_zoom(sylk::ViewId id, double factor) override;
  void print(sylk::ViewId id, const sylk::PrintMargins& margins) override;
  void set_inspector_visible(sylk::ViewId id, bool visible) override;
  bool is_inspector_visible(sylk::ViewId id) override;
  void clear_browsing_data(sylk::ViewId id) override;

  void get_all_cookies(sylk::ViewId id,
                       std::function<void(std::vector<sylk::Cookie>)> done) override;
  void set_cookie(sylk::ViewId id, const sylk::Cookie& cookie, std::function<void()> done) override;
  void delete_cookie(sylk::ViewId id, const sylk::Cookie& cookie,
                     std::function<void()> done) override;
  void pump_main_loop(std::chrono::milliseconds max_wait) override;

  // Whether the theme has the cursor is known from the editor host's start; before that, a
  // cursor is taken to be there.
  bool set_cursor(sylk::ViewId id, std::string_view css_name) override;
  void hide_cursor(sylk::ViewId id) override;
  void show_cursor(sylk::ViewId id) override;
  std::optional<sylk::PhysicalPosition> pointer_position() override;
  void open_in_browser(std::string_view url) override;
  std::optional<std::filesystem::path> downloads_folder() override;
  base::Result<std::string, std::string> engine_version() override;

  void remove_view(sylk::ViewId id) override;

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
  bool tell(Op op, Writer w);
  base::Status<sylk::Error> tell_status(Op op, Writer w);
  // A load of the page, which is to commit within the start limit. A web process that dies
  // again and again before the page commits would otherwise keep a blank editor open.
  base::Status<sylk::Error> tell_load(sylk::ViewId id, Op op, Writer w);
  // A closed editor was reported to the host, which is to destroy it: until then what is asked
  // of its views goes nowhere, answered as done, so that nothing above turns each request into
  // an error line.
  base::Status<sylk::Error> closed_or_gone() const;
  void cookie_change(Op op, sylk::ViewId id, const sylk::Cookie& cookie,
                     std::function<void()> done);

  // One step of a view's setup, which a new editor host repeats.
  base::Status<sylk::Error> set_up(sylk::ViewId id, Op op, std::string payload);
  static Writer with_payload(sylk::ViewId id, std::string_view payload);

  void post_view(sylk::ViewId id, const sylk::ViewOptions& options);

  void signal();
  Clock::time_point now() const;

  void end_link();

  // Ended links go to a thread of ours, which waits for their threads to finish; only while
  // the module is being unloaded does this thread do it, and that counts as a wait.
  void hand_over_retired();

  // The link's upkeep, once per ping period while a link exists: never waits, only looks.
  void schedule_check();
  void cancel_check();

  // Judged only by what the reader heard after a ping was sent: a host whose thread was busy
  // sent no pings meanwhile, and an editor host that answered the last one is alive.
  void check_link();
  // Why the editor is to close because a page asked to load has not committed in time; none
  // while every page is within the start limit.
  std::optional<std::string> page_start_overdue();

  void perform();

  // The editor host is gone while views are open: a new one makes each view again as it was,
  // and each view then hears that its page's process ended (it loads its page again), unless
  // this was one crash too many.
  void editor_host_died();

  void rebuild(sylk::ViewId id, const ViewRecord& view);

  void lose(const std::string& why);

  void handle(const Message& message, Writer* answer);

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

}  // namespace sylk_remote::proxy
