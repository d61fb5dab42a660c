// Test double of the web-view host's platform backend: records every call in order, plays the
// platform's part (page loads, script messages, scheme requests, keys) on demand, and fails
// chosen operations. Thread-safe, so tests may read it while a run loop drives it on another
// thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sylk/backend.h"
#include "sylk/key_carrier.h"

namespace sylk::testing {

struct FakeCall {
  std::string op;  // the Backend method's name, e.g. "evaluate_script"
  ViewId view = 0;
  std::string arg;  // the call's argument as text ("" when it has none)
  friend bool operator==(const FakeCall&, const FakeCall&) = default;
};

class FakeBackend final : public Backend {
 public:
  std::vector<FakeCall> calls() const;
  // The arguments of every call of `op` for `view`, in order.
  std::vector<std::string> args(std::string_view op, ViewId view) const;
  bool has_view(ViewId view) const;
  const ViewOptions* options(ViewId view) const;
  // The view's event receiver, to play any platform event; null when there is no such view.
  ViewEvents* events(ViewId view) const;

  // The next call of `op` fails with `error` (each arming fails one call).
  void fail_next(std::string op, Error error);
  // Runs after every recorded call, outside the fake's lock (a platform that reports at once).
  void on_call(std::function<void(const FakeCall&)> hook);

  // What the platform answers.
  void set_parent_geometry(uint64_t parent, std::optional<ParentGeometry> geometry);
  void set_current_url(ViewId view, std::string url);
  void set_keyboard_focus(bool focused);
  void set_edit_commands_taken(bool taken);
  void set_downloads_folder(std::optional<std::filesystem::path> folder);
  // The cursor theme lacks the cursors named here; where the pointer is.
  void set_missing_cursors(std::set<std::string> names);
  void set_pointer_position(std::optional<PhysicalPosition> position);
  // The cookie store and when it answers: after this many turns of the main loop, or never.
  void set_cookies(std::vector<Cookie> cookies);
  void set_cookie_answer_delay(std::optional<int> turns);
  int main_loop_turns() const;

  // The platform's part.
  void commit(ViewId view, std::string_view url);
  void finish(ViewId view, std::string_view url);
  // A message the page posts (none: a message that is not a string).
  void post_message(ViewId view, std::string_view frame_url, std::optional<std::string> body);
  // Requests a URL of one of the view's schemes; gives the answer written so far (the
  // handlers of this system answer before they return), if any.
  std::optional<HttpResponse> request(ViewId view, std::string_view scheme, HttpRequest request);
  // The same for a handler that may answer later: the slot receives the answer when it comes.
  std::shared_ptr<std::optional<HttpResponse>> request_deferred(ViewId view,
                                                                std::string_view scheme,
                                                                HttpRequest request);
  // Every answer written to a scheme task of the view, in order, with the task's key.
  std::vector<std::pair<SchemeTaskId, SchemeResponse>> scheme_answers(ViewId view) const;
  // Keys as the platform sees them, carried through the view's KeyCarrier: a key press or
  // release at the web view (true when consumed), a key equivalent at its container (true
  // when it went no further), a key the engine left unhandled.
  bool press_key(ViewId view, const KeyEvent& event);
  bool offer_key_equivalent(ViewId view, const KeyEvent& event);
  void leave_key_unhandled(ViewId view, const KeyEvent& event);
  // Where the view routes a key press, and a key equivalent, as seen from what it does with
  // one: forwarded or not, consumed or not, delivered to the engine or not.
  KeyRoute key_route(ViewId view, const KeyPress& key);
  AcceleratorDecision accelerator_route(ViewId view, const KeyPress& key);

  std::optional<ParentGeometry> parent_geometry(uint64_t parent_window) override;
  base::Status<Error> create_view(ViewId id, const ViewOptions& options,
                                  ViewEvents& events) override;
  base::Status<Error> register_scheme(ViewId id, std::string_view scheme) override;
  base::Status<Error> add_user_script(ViewId id, std::string_view source,
                                      bool main_frame_only) override;
  base::Status<Error> add_script_message_handler(ViewId id) override;
  void remove_script_message_handler(ViewId id) override;
  base::Status<Error> load_url(ViewId id, std::string_view url,
                               const HttpHeaders& headers) override;
  base::Status<Error> load_html(ViewId id, std::string_view html) override;
  void reload(ViewId id) override;
  base::Status<Error> evaluate_script(ViewId id, std::string_view script) override;
  void finish_scheme_task(ViewId id, SchemeTaskId task, const SchemeResponse& response) override;
  base::Status<Error> set_frame(ViewId id, const Frame& frame) override;
  base::Status<Error> set_hidden(ViewId id, bool hidden) override;
  void focus_view(ViewId id) override;
  base::Status<Error> focus_parent(ViewId id) override;
  void set_key_routing(ViewId id, const KeyboardEventRouting& routing) override;
  std::string current_url(ViewId id) override;
  void set_zoom(ViewId id, double factor) override;
  void print(ViewId id, const PrintMargins& margins) override;
  void set_inspector_visible(ViewId id, bool visible) override;
  bool is_inspector_visible(ViewId id) override;
  void clear_browsing_data(ViewId id) override;
  void get_all_cookies(ViewId id, std::function<void(std::vector<Cookie>)> done) override;
  void set_cookie(ViewId id, const Cookie& cookie, std::function<void()> done) override;
  void delete_cookie(ViewId id, const Cookie& cookie, std::function<void()> done) override;
  void pump_main_loop(std::chrono::milliseconds max_wait) override;
  bool set_cursor(ViewId id, std::string_view css_name) override;
  void hide_cursor(ViewId id) override;
  void show_cursor(ViewId id) override;
  std::optional<PhysicalPosition> pointer_position() override;
  void open_in_browser(std::string_view url) override;
  std::optional<std::filesystem::path> downloads_folder() override;
  base::Result<std::string, std::string> engine_version() override;
  void remove_view(ViewId id) override;

 private:
  class Keys;
  struct View {
    ViewOptions options;
    ViewEvents* events = nullptr;
    std::shared_ptr<Keys> keys;
    std::string url;
    bool inspector_visible = false;
  };

  KeyCarrier* keys(ViewId view);

  base::Status<Error> record(std::string op, ViewId view, std::string arg);
  void answer_cookies_later(std::function<void()> answer);
  size_t count(std::string_view op, ViewId view) const;

  mutable std::mutex mutex_;
  std::vector<FakeCall> calls_;
  std::map<ViewId, View> views_;
  std::multimap<std::string, Error> failures_;
  std::function<void(const FakeCall&)> hook_;
  std::map<uint64_t, std::optional<ParentGeometry>> geometries_;
  std::map<std::pair<ViewId, SchemeTaskId>, std::shared_ptr<std::optional<HttpResponse>>> slots_;
  std::vector<std::tuple<ViewId, SchemeTaskId, SchemeResponse>> answers_;
  SchemeTaskId next_task_ = 1;
  uint64_t next_key_serial_ = 1;
  bool focused_ = true;
  bool edit_commands_taken_ = true;
  std::optional<std::filesystem::path> downloads_folder_;
  std::set<std::string, std::less<>> missing_cursors_;
  std::optional<PhysicalPosition> pointer_;
  std::vector<Cookie> cookies_;
  std::optional<int> cookie_delay_ = 0;
  std::vector<std::pair<int, std::function<void()>>> cookie_answers_;  // (due turn, answer)
  int turns_ = 0;
};

// "1,2 800x600": a frame as recorded for set_frame.
std::string describe(const Frame& frame);

}  // namespace sylk::testing
