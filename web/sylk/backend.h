// The web-view host's one platform seam: what the host needs of a platform's web engine to
// make a web view inside a parent window, feed it scripts and schemes, and drive it. The host
// (WebViewBuilder, WebView) decides everything above this line; a backend only carries out
// the platform calls and reports the platform's events. Every call and every event happens on
// the main (GUI) thread. A backend whose engine runs elsewhere (another process) answers each
// call from what it knows without waiting for the engine: a setup step it cannot carry out
// later is reported through its own loss report, not through the call's result.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sylk/cookie.h"
#include "sylk/drag_drop.h"
#include "sylk/error.h"
#include "sylk/frame.h"
#include "sylk/http.h"
#include "sylk/key_event.h"
#include "sylk/keyboard_routing.h"
#include "sylk/mouse_buttons.h"
#include "sylk/navigation.h"
#include "sylk/new_window.h"
#include "sylk/rect.h"
#include "sylk/scheme_task.h"

namespace sylk {

// The host's number for one web view; the same number is never used twice in a process.
using ViewId = uint32_t;

// What a backend reports about one view, from create_view until remove_view. Each call
// answers before it returns; none may be made while another of the same view is running,
// except where a call of the host back into the backend makes the platform report at once.
class ViewEvents {
 public:
  virtual ~ViewEvents() = default;

  // A navigation committed (the new document exists) or finished loading; `url` is the view's
  // address then.
  virtual void load_committed(std::string_view url) = 0;
  virtual void load_finished(std::string_view url) = 0;
  // The document's title changed (an empty text when it has none).
  virtual void title_changed(std::string_view title) = 0;
  // The process that renders the page ended unexpectedly: the host loads the page again. A
  // backend that finds the page crashing too often closes the editor instead of reporting it.
  virtual void web_process_terminated() = 0;
  // What Backend::parent_geometry answers for the view's parent changed (a backend that learns
  // the display's scale only after the view was placed tells it so): the host places the view
  // again.
  virtual void parent_geometry_changed() = 0;

  // A message the page posted through the "ipc" script-message handler: its text, or none
  // when it was not a string, and the address of the frame that posted it (the view's
  // address where the engine does not tell the frame's).
  virtual void script_message(std::string_view frame_url, std::optional<std::string> body) = 0;

  // A request of one of the view's custom schemes started; the host answers it through
  // Backend::finish_scheme_task, at once or later, or never. A task the engine stops is
  // reported stopped (an engine that never stops tasks need not report it).
  virtual void scheme_task_started(SchemeTaskId task, std::string_view scheme,
                                   SchemeRequest request) = 0;
  virtual void scheme_task_stopped(SchemeTaskId task) = 0;

  // Whether a navigation (of the main frame or a subframe) may go ahead, and what to do with
  // a response.
  virtual NavigationDecision navigation_action(const NavigationAction& action) = 0;
  virtual ResponseDecision navigation_response(bool can_show_mime_type) = 0;
  // Whether the page may capture camera or microphone.
  virtual bool media_capture_allowed() = 0;
  // The page asked for a new window at `url` (asked only of a view made with a new-window
  // handler; the hints' opener is left empty, the host knows its view). The backend carries
  // out the answer; Deny, and any kind it does not know, makes no window.
  virtual NewWindowDecision new_window(std::string_view url, const WindowRequestHints& hints) = 0;

  // Where a download is written, or none to cancel it; and how it ended.
  virtual std::optional<std::filesystem::path> download_destination(
      std::string_view url, std::string_view suggested_name) = 0;
  virtual void download_finished(std::string_view url, bool success) = 0;

  // Files dragged over the web view.
  virtual DragAnswer file_drag(const DragInput& drag) = 0;
  // A mouse button other than the left one was pressed or released over the web view: true
  // when the host handled it, so the engine must not see it.
  virtual bool mouse_button(const MouseButtonEvent& event) = 0;
};

struct ViewOptions {
  uint64_t parent_window = 0;  // an X11 window id
  // The host's window that holds `parent_window` (see WindowHandle::host_window), which keys the
  // page leaves are forwarded to and focus_parent focuses; 0: `parent_window` itself.
  uint64_t host_window = 0;
  Frame frame;                 // in the parent, as set_frame takes it
  bool visible = true;
  // When on, the click that activates the parent's window also reaches the page.
  bool accept_first_mouse = false;
  // Where the view's website data is kept; none: the engine's default folder.
  std::optional<std::filesystem::path> data_directory;
  bool non_persistent = false;  // keep website data in memory only
  std::optional<std::string> user_agent;
  std::optional<std::array<uint8_t, 4>> background_color;  // red, green, blue, alpha
  bool devtools = false;                                   // the web inspector may be opened
  bool back_forward_gestures = false;
  bool autoplay = true;  // media may play without a user action first
  // Page scripts off (the view's own user scripts still run).
  bool scripts_disabled = false;
  // The host has a new-window handler: the page's requests for new windows are asked through
  // ViewEvents::new_window. Without one they are refused at once and nothing is made.
  bool new_window_handler = false;
};

struct PrintMargins {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The parent window's geometry, or none when it cannot be read (the window is gone).
  virtual std::optional<ParentGeometry> parent_geometry(uint64_t parent_window) = 0;

  // Makes view `id` inside the parent window; `events` stays valid until remove_view(id). The
  // view lets Tab move the focus to links too.
  virtual base::Status<Error> create_view(ViewId id, const ViewOptions& options,
                                          ViewEvents& events) = 0;
  // Serves `scheme` (as a secure scheme that allows cross-origin requests) through
  // ViewEvents::scheme_task_started.
  virtual base::Status<Error> register_scheme(ViewId id, std::string_view scheme) = 0;
  // Runs at document start in every document the view loads (main frame only, or all frames).
  virtual base::Status<Error> add_user_script(ViewId id, std::string_view source,
                                              bool main_frame_only) = 0;
  // Adds or removes the script-message handler named "ipc".
  virtual base::Status<Error> add_script_message_handler(ViewId id) = 0;
  virtual void remove_script_message_handler(ViewId id) = 0;
  // Loads `url` with extra request headers (values are tab and 0x20 ... 0x7E only).
  virtual base::Status<Error> load_url(ViewId id, std::string_view url,
                                       const HttpHeaders& headers) = 0;
  // Loads the page text without a base address.
  virtual base::Status<Error> load_html(ViewId id, std::string_view html) = 0;
  virtual void reload(ViewId id) = 0;
  // Runs a script in the page without waiting for its result.
  virtual base::Status<Error> evaluate_script(ViewId id, std::string_view script) = 0;
  // Answers a custom-scheme request; a task that is over already is left alone.
  virtual void finish_scheme_task(ViewId id, SchemeTaskId task, const SchemeResponse& response) = 0;
  virtual base::Status<Error> set_frame(ViewId id, const Frame& frame) = 0;
  virtual base::Status<Error> set_hidden(ViewId id, bool hidden) = 0;
  // The web view, or the parent window, takes the keyboard focus.
  virtual void focus_view(ViewId id) = 0;
  virtual base::Status<Error> focus_parent(ViewId id) = 0;
  // The view's key-routing tables, which the backend follows from now on for the view's keys,
  // with no question to the host (see KeyCarrier); a new view routes every key to the web view.
  virtual void set_key_routing(ViewId id, const KeyboardEventRouting& routing) = 0;
  // The view's address as the engine gives it (any bytes); empty before the first load.
  virtual std::string current_url(ViewId id) = 0;
  virtual void set_zoom(ViewId id, double factor) = 0;
  // Prints the page with the user's print dialog, when the engine can print.
  virtual void print(ViewId id, const PrintMargins& margins) = 0;
  virtual void set_inspector_visible(ViewId id, bool visible) = 0;
  virtual bool is_inspector_visible(ViewId id) = 0;
  // Removes all website data of the view's data store, without waiting.
  virtual void clear_browsing_data(ViewId id) = 0;

  // The cookie store of the view's data store. Each answers through `done` from the main loop
  // (possibly never); pump_main_loop turns the main loop once, waiting at most `max_wait`.
  virtual void get_all_cookies(ViewId id, std::function<void(std::vector<Cookie>)> done) = 0;
  virtual void set_cookie(ViewId id, const Cookie& cookie, std::function<void()> done) = 0;
  virtual void delete_cookie(ViewId id, const Cookie& cookie, std::function<void()> done) = 0;
  virtual void pump_main_loop(std::chrono::milliseconds max_wait) = 0;

  // The mouse cursor over the view's own window: the engine's window, whose cursor the engine
  // sets itself, so a cursor set on any outer window would not show. set_cursor shows the
  // desktop theme's cursor of a CSS cursor name ("default", "text", "nwse-resize", ...) and
  // answers false, changing nothing, when the theme has none. hide_cursor hides the cursor over
  // this view alone; show_cursor brings back the one the window had when it was hidden (no
  // effect when it is not hidden).
  virtual bool set_cursor(ViewId id, std::string_view css_name) = 0;
  virtual void hide_cursor(ViewId id) = 0;
  virtual void show_cursor(ViewId id) = 0;
  // Where the mouse pointer is on the screen: from the screen's top-left corner, y down, in
  // the screen's own units (device pixels on X11); none when it cannot be read.
  virtual std::optional<PhysicalPosition> pointer_position() = 0;

  // Hands a web address to the user's browser (the desktop's handler for it).
  virtual void open_in_browser(std::string_view url) = 0;
  // The user's download folder, when the desktop names one.
  virtual std::optional<std::filesystem::path> downloads_folder() = 0;
  // The web engine's version text, or why it cannot be told.
  virtual base::Result<std::string, std::string> engine_version() = 0;

  // Destroys the view; no event of it is reported afterwards.
  virtual void remove_view(ViewId id) = 0;
};

}  // namespace sylk
