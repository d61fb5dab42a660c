#include "sylk_webkitgtk/src/view.h"

#include <algorithm>
#include <cmath>

#include "sylk/x11_input.h"
#include "sylk_webkitgtk/src/data_managers.h"
#include "sylk_webkitgtk/src/popup.h"
#include "sylk_webkitgtk/src/scheme_exchange.h"
#include "sylk_webkitgtk/src/toolkit_fonts.h"
#include "sylk_webkitgtk/src/x_errors.h"
#include "zorv_log/log.h"

namespace sylk_webkitgtk {
namespace {

constexpr const char* kLogTarget = "sylk_webkitgtk::view";
constexpr size_t kRecentKeys = 16;
// X11's modifier bits and button bits in an event's state (GDK adds bits of its own above).
constexpr uint32_t kX11StateMask = 0x1FFF;
// The input order's probe: whether an editable element has the focus, looked for through
// shadow roots and frames of the page's own origin. Run in a world of its own, which the
// page's scripts cannot change.
constexpr const char* kFocusProbe =
    "(() => {"
    "  let e = document.activeElement;"
    "  for (let depth = 0; e && depth < 16; ++depth) {"
    "    let inner = e.shadowRoot ? e.shadowRoot.activeElement : null;"
    "    if (!inner) { try { inner = e.contentDocument ? e.contentDocument.activeElement : null; }"
    "                  catch (_) { inner = null; } }"
    "    if (!inner || inner === e) break;"
    "    e = inner;"
    "  }"
    "  if (!e) return false;"
    "  if (e.isContentEditable || e.localName === 'textarea') return true;"
    "  return e.localName === 'input' &&"
    "    !/^(button|checkbox|color|file|hidden|image|radio|range|reset|submit)$/i.test(e.type);"
    "})()";
constexpr const char* kProbeWorld = "sylk-input-order";
// The page's input clock, in the probes' world. The page counts an event's time (its
// `timeStamp`) from the window system's time of it, on a base of its own: the time of each
// button press the engine was handed is matched with the page's time of the pointerdown it
// made, and from then on every time the page is told is on the page's base (the event
// "sylk-input-clock" on the window, the time in its detail). The engine may run a script sent
// after an event before the event itself (it holds an event back until the page took the one
// before), so the two may come in either order: a press whose note finds no pointerdown yet is
// matched with the next one, and a time is told only once the page has taken the last button
// the engine was handed (an event made at or after it), or once the page has run two seconds
// without it: a button the page makes no event of must not keep a switch waiting for good.
constexpr const char* kClockSetup =
    "(() => {"
    "  const holdMs = 2000;"
    "  const clock = { offset: null, down: null, press: null, seen: null, button: null,"
    "                  told: null, hold: null };"
    "  globalThis.sylkInputClock = clock;"
    // A difference of two times on the window system's clock, whose milliseconds wrap.
    "  const apart = (a, b) => ((((a - b) % 4294967296) + 6442450944) % 4294967296) - 2147483648;"
    "  const takenLastButton = () => clock.button === null ||"
    "    (clock.seen !== null && apart(clock.seen - clock.offset, clock.button) >= 0);"
    // The hold counts only the time the page's process ran: a step far behind its time means
    // the process was stopped, and the button waited for may be just behind it in its queue.
    "  const hold = () => {"
    "    let held = 0;"
    "    let last = performance.now();"
    "    const step = () => {"
    "      const now = performance.now();"
    "      if (now - last < 250) held += now - last;"
    "      last = now;"
    "      if (held < holdMs) { clock.hold = setTimeout(step, 100); return; }"
    "      clock.hold = null;"
    "      tell(true);"
    "    };"
    "    clock.hold = setTimeout(step, 100);"
    "  };"
    "  const tell = (anyway) => {"
    "    if (clock.told === null || clock.offset === null) return;"
    "    if (!anyway && !takenLastButton()) {"
    "      if (clock.hold === null) hold();"
    "      return;"
    "    }"
    "    if (clock.hold !== null) clearTimeout(clock.hold);"
    "    clock.hold = null;"
    "    const time = clock.told;"
    "    clock.told = null;"
    "    dispatchEvent(new CustomEvent('sylk-input-clock', { detail: time + clock.offset }));"
    "  };"
    // After each event handed to the engine (its time or null, whether it was a button's press,
    // the time of the last button handed on or null), and with the clock's times.
    "  clock.note = (time, press, button) => {"
    "    const down = clock.down;"
    "    clock.down = null;"
    "    if (time === null) return;"
    "    if (press) {"
    "      clock.press = down === null ? time : null;"
    "      if (down !== null) clock.offset = down - time;"
    "    }"
    "    clock.button = button;"
    "    if (clock.told === null || apart(time, clock.told) > 0) clock.told = time;"
    "    tell(false);"
    "  };"
    // A time held for one of these events is told at once if it is not past the event (it says
    // nothing of what follows; the page's first press is so told before its click waits), and
    // a later one only after the page's listeners for the event ran: a switch hears of a press
    // before it hears that the time after it has passed.
    "  const taken = (e) => {"
    "    if (!e.isTrusted) return;"
    "    if (clock.seen === null || e.timeStamp > clock.seen) clock.seen = e.timeStamp;"
    "    if (e.type === 'pointerdown') {"
    "      if (clock.press !== null) clock.offset = e.timeStamp - clock.press;"
    "      else clock.down = e.timeStamp;"
    "      clock.press = null;"
    "    }"
    "    if (clock.told === null || clock.offset === null) return;"
    "    if (clock.told + clock.offset <= e.timeStamp) tell(false);"
    "    else setTimeout(() => tell(false), 0);"
    "  };"
    "  for (const type of ['pointerdown', 'pointerup', 'pointermove', 'mousedown', 'mouseup'])"
    "    addEventListener(type, taken, true);"
    "})();";
// Called as (time or null, whether that was a button's press, the last button's time or null);
// never fails, as the focus probe follows it.
constexpr const char* kClockNote =
    "((time, press, button) => { try { globalThis.sylkInputClock?.note(time, press, button); }"
    " catch (_) {} })";

// Removes the GLib source whose id `source` keeps, if any.
void remove_source(guint& source) {
  if (source != 0) g_source_remove(source);
  source = 0;
}

// `source` becomes a timeout that calls `fn` after `delay`, in place of the one it kept.
void restart_timeout(guint& source, std::chrono::milliseconds delay, GSourceFunc fn,
                     gpointer data) {
  remove_source(source);
  source = g_timeout_add(static_cast<guint>(delay.count()), fn, data);
}

// When the window system made `event` (its milliseconds); none for an event that says nothing.
std::optional<uint32_t> event_time(const GdkEvent& event) {
  switch (event.type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: return event.button.time;
    case GDK_MOTION_NOTIFY: return event.motion.time;
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY: return event.crossing.time;
    case GDK_SCROLL: return event.scroll.time;
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE: return event.key.time;
    default: return std::nullopt;
  }
}

const char* edit_command_name(sylk::EditCommand command) {
  switch (command) {
    case sylk::EditCommand::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case sylk::EditCommand::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case sylk::EditCommand::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case sylk::EditCommand::Cut: return WEBKIT_EDITING_COMMAND_CUT;
  }
  return WEBKIT_EDITING_COMMAND_SELECT_ALL;
}

}  // namespace

// What WebKit calls back with for one custom scheme; owned by the web context, which may
// outlive the view, so the view is forgotten when it closes.
struct View::SchemeBinding {
  const Api* api;
  View* view;
  std::string scheme;
};

// One download of the view; owned by the download, which may outlive the view.
struct View::DownloadWatch {
  View* view;
  WebKitDownload* download;
  std::string url;
  bool failed = false;
};

class View::KeyPlatform final : public sylk::KeyCarrier::Platform {
 public:
  explicit KeyPlatform(View& view) : view_(view) {}
  bool has_keyboard_focus() override { return view_.has_keyboard_focus(); }
  void forward_to_parent(const sylk::KeyEvent& event) override {
    if (!view_.closed_) view_.forward_key_to_parent(event);
  }
  void deliver_key_down(const sylk::KeyEvent& event) override {
    if (!view_.closed_) view_.deliver_key(event);
  }
  // GTK has no separate path for shortcuts: the engine gets the key as it came.
  void deliver_key_equivalent(const sylk::KeyEvent& event) override {
    if (!view_.closed_) view_.deliver_key(event);
  }
  bool run_edit_command(sylk::EditCommand command) override {
    return !view_.closed_ && view_.run_edit_command(command);
  }

 private:
  View& view_;
};

class View::InputPlatform final : public sylk::InputOrder::Platform {
 public:
  explicit InputPlatform(View& view) : view_(view) {}
  void deliver(uint64_t event, bool editable_focus) override {
    view_.deliver_input(event, editable_focus);
  }
  void discard(uint64_t event) override { view_.discard_input(event); }
  void probe(uint64_t id) override { view_.probe_input(id); }
  void schedule_recheck(std::chrono::milliseconds delay) override {
    restart_timeout(view_.recheck_source_, delay, &View::on_recheck, &view_);
  }
  void cancel_recheck() override { remove_source(view_.recheck_source_); }

 private:
  View& view_;
};

class View::ClockPlatform final : public sylk::InputClock::Platform {
 public:
  explicit ClockPlatform(View& view) : view_(view) {}
  sylk::InputClock::Clock::time_point now() override { return sylk::InputClock::Clock::now(); }
  void sync() override {
    // Every event the X server made before the round trip is in GDK's queue after it; GDK hands
    // them on at its events' priority, before an idle call.
    view_.api_.gdk_display_sync(view_.platform_.display);
    if (view_.clock_sync_source_ == 0) {
      view_.clock_sync_source_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &View::on_clock_synced,
                                                 &view_, nullptr);
    }
  }
  bool input_answered() override { return view_.order_->answered_all(); }
  void tell(uint32_t time) override {
    if (view_.closed_ || view_.widgets_gone_) return;
    const std::string note = view_.clock_note(time, false);
    view_.api_.webkit_web_view_evaluate_javascript(as_webview(view_.webview_), note.data(),
                                                   static_cast<gssize>(note.size()), kProbeWorld,
                                                   nullptr, nullptr, nullptr, nullptr);
  }
  void schedule_tick(std::chrono::milliseconds delay) override {
    restart_timeout(view_.clock_tick_source_, delay, &View::on_clock_tick, &view_);
  }
  void cancel_tick() override { remove_source(view_.clock_tick_source_); }

 private:
  View& view_;
};

// One probe on its way; its answer may come after the view closed.
struct View::ProbeCall {
  const Api* api;
  std::shared_ptr<View*> view;
  uint64_t id;
  uint64_t key_deliveries;  // the keys handed to the engine before it
};

View::View(const Platform& platform, sylk::ViewId id, uint64_t parent, sylk::ViewEvents& events,
           const PointerObserver& pointer)
    : platform_(platform),
      api_(*platform.api),
      id_(id),
      parent_(parent),
      host_window_(parent),
      events_(&events),
      pointer_(pointer),
      key_platform_(std::make_unique<KeyPlatform>(*this)),
      keys_(std::make_unique<sylk::KeyCarrier>(*key_platform_)),
      input_platform_(std::make_unique<InputPlatform>(*this)),
      order_(std::make_unique<sylk::InputOrder>(*input_platform_)),
      probe_target_(std::make_shared<View*>(this)),
      clock_platform_(std::make_unique<ClockPlatform>(*this)),
      clock_(std::make_unique<sylk::InputClock>(*clock_platform_)) {}

base::Result<std::unique_ptr<View>, sylk::Error> View::create(const Platform& platform,
                                                              sylk::ViewId id,
                                                              const sylk::ViewOptions& options,
                                                              sylk::ViewEvents& events,
                                                              const PointerObserver& pointer) {
  std::unique_ptr<View> view(new View(platform, id, options.parent_window, events, pointer));
  if (options.host_window != 0) view->host_window_ = options.host_window;
  BASE_TRY(view->build(options));
  return view;
}

base::Status<sylk::Error> View::build(const sylk::ViewOptions& options) {
  data_manager_ = acquire_data_manager(api_, options.data_directory, options.non_persistent);
  // A context of its own: custom schemes are registered per context and never removed.
  context_ = api_.webkit_web_context_new_with_website_data_manager(data_manager_);
  content_ = api_.webkit_user_content_manager_new();
  webview_ = static_cast<GtkWidget*>(g_object_new(api_.webkit_web_view_get_type(), "web-context",
                                                  context_, "user-content-manager", content_,
                                                  nullptr));
  g_object_ref_sink(webview_);
  WebKitUserScript* clock = api_.webkit_user_script_new_for_world(
      kClockSetup, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kProbeWorld, nullptr, nullptr);
  api_.webkit_user_content_manager_add_script(content_, clock);
  api_.webkit_user_script_unref(clock);

  developer_extras_ = options.devtools;
  WebKitSettings* settings = api_.webkit_web_view_get_settings(as_webview(webview_));
  // With scripts off, only the page's own scripts stop; the view's user scripts still run.
  g_object_set(settings, "enable-developer-extras", gboolean(options.devtools),
               "enable-javascript-markup", gboolean(!options.scripts_disabled),
               "media-playback-requires-user-gesture", gboolean(!options.autoplay),
               "enable-back-forward-navigation-gestures", gboolean(options.back_forward_gestures),
               nullptr);
  if (options.user_agent) g_object_set(settings, "user-agent", options.user_agent->c_str(), nullptr);
  if (options.background_color) {
    const auto& c = *options.background_color;
    const GdkRGBA rgba{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
    api_.webkit_web_view_set_background_color(as_webview(webview_), &rgba);
  }
  // X11 gives every click to the window under the pointer, the one that activates the host's
  // window too; `accept_first_mouse` has nothing to change here.

  window_ = api_.gtk_window_new(GTK_WINDOW_POPUP);
  g_object_ref(window_);
  if (options.background_color) {
    // The window itself is drawn before the engine has drawn anything: in the page's colour,
    // not the toolkit theme's.
    const auto& c = *options.background_color;
    add_style(api_, window_,
              "window { background-color: rgba(" + std::to_string(c[0]) + "," +
                  std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
                  std::to_string(c[3] / 255.0) + "); }");
  }
  api_.gtk_container_add(as_container(window_), webview_);

  g_signal_connect(webview_, "load-changed", callback(&on_load_changed), this);
  g_signal_connect(webview_, "notify::title", callback(&on_title), this);
  g_signal_connect(webview_, "web-process-terminated", callback(&on_web_process_terminated), this);
  g_signal_connect(webview_, "decide-policy", callback(&on_decide_policy), this);
  g_signal_connect(webview_, "permission-request", callback(&on_permission_request), this);
  // Without a handler WebKit is given no web view for a new window: none is made at all.
  new_window_handler_ = options.new_window_handler;
  if (new_window_handler_) g_signal_connect(webview_, "create", callback(&on_create), this);
  g_signal_connect(webview_, "key-press-event", callback(&on_view_key), this);
  g_signal_connect(webview_, "key-release-event", callback(&on_view_key), this);
  g_signal_connect(webview_, "button-press-event", callback(&on_view_button), this);
  g_signal_connect(webview_, "button-release-event", callback(&on_view_button), this);
  g_signal_connect(webview_, "motion-notify-event", callback(&on_view_motion), this);
  g_signal_connect(webview_, "scroll-event", callback(&on_view_scroll), this);
  g_signal_connect(webview_, "enter-notify-event", callback(&on_view_crossing), this);
  g_signal_connect(webview_, "leave-notify-event", callback(&on_view_crossing), this);
  g_signal_connect(content_, "script-message-received::ipc", callback(&on_script_message), this);
  g_signal_connect(context_, "download-started", callback(&on_download_started), this);
  connect_drag_signals();
  connect_popups();
  // Key equivalents are offered at the window, before the web view sees the key.
  g_signal_connect(window_, "key-press-event", callback(&on_window_key), this);
  g_signal_connect(window_, "key-release-event", callback(&on_window_key), this);
  g_signal_connect(window_, "destroy", callback(&on_window_destroyed), this);

  // The popup lives inside the host's window: made at the frame's place, then reparented
  // before it is first mapped, so that it never shows on the desktop.
  frame_ = options.frame;
  if (!embed_popup(platform_, window_, parent_, options.frame)) {
    return base::err(sylk::Error(sylk::Error::Kind::WindowHandle,
                                 "the X11 window " + std::to_string(parent_) +
                                     " cannot hold the web view (it does not exist)"));
  }
  set_hidden(!options.visible);
  return base::Unit{};
}

View::~View() { close(); }

void View::release_after_events(std::unique_ptr<View> view) {
  view->close();
  if (view->in_event()) {
    view->free_after_events_ = true;
    view.release();  // the last EventScope frees it
  }
}

void View::disconnect_signals() {
  for (gpointer instance :
       {static_cast<gpointer>(webview_), static_cast<gpointer>(content_),
        static_cast<gpointer>(context_), static_cast<gpointer>(window_),
        static_cast<gpointer>(inspector_)}) {
    if (instance != nullptr) g_signal_handlers_disconnect_by_data(instance, this);
  }
}

void View::close() {
  if (closed_) return;
  closed_ = true;
  const HidingOrClosing closing;
  for (SchemeBinding* binding : scheme_bindings_) binding->view = nullptr;
  scheme_bindings_.clear();
  // Requests left open end now, so that no page load waits for them.
  for (auto& [task, request] : tasks_) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the web view is gone");
    api_.webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_object_unref(request);
  }
  tasks_.clear();
  std::set<DownloadWatch*> downloads = std::move(downloads_);
  downloads_.clear();
  for (DownloadWatch* watch : downloads) watch->view = nullptr;
  for (DownloadWatch* watch : downloads) api_.webkit_download_cancel(watch->download);
  while (!opened_windows_.empty()) drop_window(opened_windows_.back().get());
  disconnect_signals();
  close_popups();  // the edit menu's items call back into this view
  end_drag();
  *probe_target_ = nullptr;
  order_->reset();
  clock_->reset();
  remove_source(clock_tick_source_);
  remove_source(clock_sync_source_);
  for (RecentKey& key : recent_keys_) api_.gdk_event_free(key.event);
  recent_keys_.clear();
  release_cursors();  // before the widgets go: no cursor is kept hidden on a window going
  if (window_ != nullptr) {
    // The host may have destroyed its window (and the popup's X11 window with it) already.
    if (!widgets_gone_) {
      without_x_errors(platform_, [&] { api_.gtk_widget_destroy(window_); });
    }
    g_object_unref(window_);
    window_ = nullptr;
  }
  if (inspector_ != nullptr) g_object_unref(inspector_);
  inspector_ = nullptr;
  if (webview_ != nullptr) g_object_unref(webview_);
  webview_ = nullptr;
  if (content_ != nullptr) g_object_unref(content_);
  content_ = nullptr;
  if (context_ != nullptr) g_object_unref(context_);
  context_ = nullptr;
  if (data_manager_ != nullptr) g_object_unref(data_manager_);
  data_manager_ = nullptr;
}

::Window View::popup_xid() const { return x11_window(platform_, window_); }

base::Status<sylk::Error> View::register_scheme(std::string_view scheme) {
  const std::string name(scheme);
  auto* binding = new SchemeBinding{&api_, this, name};
  scheme_bindings_.push_back(binding);
  api_.webkit_web_context_register_uri_scheme(
      context_, name.c_str(), &on_scheme_request, binding,
      [](gpointer data) { delete static_cast<SchemeBinding*>(data); });
  // Secure, so that the page is a secure context; CORS-enabled, so that the page's fetches to
  // its own schemes are answered.
  WebKitSecurityManager* security = api_.webkit_web_context_get_security_manager(context_);
  api_.webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  api_.webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  return base::Unit{};
}

void View::add_user_script(std::string_view source, bool main_frame_only) {
  const std::string text(source);
  WebKitUserScript* script = api_.webkit_user_script_new(
      text.c_str(),
      main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  api_.webkit_user_content_manager_add_script(content_, script);
  api_.webkit_user_script_unref(script);
}

bool View::add_script_message_handler() {
  return api_.webkit_user_content_manager_register_script_message_handler(content_, "ipc");
}

void View::remove_script_message_handler() {
  api_.webkit_user_content_manager_unregister_script_message_handler(content_, "ipc");
}

void View::load_url(std::string_view url, const sylk::HttpHeaders& headers) {
  const std::string text(url);
  WebKitURIRequest* request = api_.webkit_uri_request_new(text.c_str());
  if (SoupMessageHeaders* fields = api_.webkit_uri_request_get_http_headers(request)) {
    for (const sylk::HttpHeader& header : headers) {
      api_.soup_message_headers_append(fields, header.name.c_str(), header.value.c_str());
    }
  }
  api_.webkit_web_view_load_request(as_webview(webview_), request);
  g_object_unref(request);
}

void View::load_html(std::string_view html) {
  const std::string text(html);
  api_.webkit_web_view_load_html(as_webview(webview_), text.c_str(), nullptr);
}

void View::reload() { api_.webkit_web_view_reload(as_webview(webview_)); }

void View::evaluate_script(std::string_view script) {
  api_.webkit_web_view_evaluate_javascript(as_webview(webview_), script.data(),
                                           static_cast<gssize>(script.size()), nullptr, nullptr,
                                           nullptr, nullptr, nullptr);
}

void View::start_scheme_task(WebKitURISchemeRequest* request, const std::string& scheme) {
  const sylk::SchemeTaskId task = next_task_++;
  tasks_.emplace(task, static_cast<WebKitURISchemeRequest*>(g_object_ref(request)));
  events_->scheme_task_started(task, scheme, scheme_request_from(api_, request));
}

void View::finish_scheme_task(sylk::SchemeTaskId task, const sylk::SchemeResponse& response) {
  auto it = tasks_.find(task);
  if (it == tasks_.end()) return;
  if (is_font_response(response)) add_toolkit_font(api_, response.body);
  WebKitURISchemeRequest* request = it->second;
  tasks_.erase(it);
  finish_with(api_, request, response);
  g_object_unref(request);
}

GdkWindow* View::cursor_window() {
  if (widgets_gone_ || webview_ == nullptr) return nullptr;
  // A view made hidden has not been realized yet; its window is made now (the popup was
  // realized when the view was built).
  api_.gtk_widget_realize(webview_);
  return api_.gtk_widget_get_window(webview_);
}

void View::release_cursors() {
  if (named_cursor_ != nullptr) g_object_unref(named_cursor_);
  named_cursor_ = nullptr;
  end_hiding();
  if (cursor_before_hiding_ != nullptr) g_object_unref(cursor_before_hiding_);
  cursor_before_hiding_ = nullptr;
}

void View::end_hiding() {
  if (hidden_window_ != nullptr) {
    g_signal_handler_disconnect(hidden_window_, cursor_watch_);
    g_object_unref(hidden_window_);
  }
  hidden_window_ = nullptr;
  cursor_watch_ = 0;
  if (blank_cursor_ != nullptr) g_object_unref(blank_cursor_);
  blank_cursor_ = nullptr;
  cursor_hidden_ = false;
}

bool View::set_cursor(std::string_view css_name) {
  GdkWindow* window = cursor_window();
  if (window == nullptr) return false;
  const std::string name(css_name);
  GdkCursor* cursor = api_.gdk_cursor_new_from_name(platform_.display, name.c_str());
  if (cursor == nullptr) return false;
  release_cursors();  // a hidden cursor is replaced, and not brought back later
  named_cursor_ = cursor;
  named_cursor_name_ = name;
  without_x_errors(platform_, [&] { api_.gdk_window_set_cursor(window, cursor); });
  api_.gdk_display_flush(platform_.display);
  return true;
}

void View::hide_cursor() {
  GdkWindow* window = cursor_window();
  if (window == nullptr || cursor_hidden_) return;
  if (GdkCursor* current = api_.gdk_window_get_cursor(window)) {
    cursor_before_hiding_ = static_cast<GdkCursor*>(g_object_ref(current));
  }
  blank_cursor_ = api_.gdk_cursor_new_for_display(platform_.display, GDK_BLANK_CURSOR);
  without_x_errors(platform_, [&] { api_.gdk_window_set_cursor(window, blank_cursor_); });
  // WebKit sets the cursor of the element under the pointer as the pointer moves; the pointer
  // stays hidden until it is shown again, and then shows WebKit's latest cursor.
  hidden_window_ = static_cast<GdkWindow*>(g_object_ref(window));
  cursor_watch_ = g_signal_connect(window, "notify::cursor", callback(&on_cursor_changed), this);
  cursor_hidden_ = true;
  api_.gdk_display_flush(platform_.display);
}

void View::on_cursor_changed(GObject*, GParamSpec*, gpointer self) {
  auto* view = static_cast<View*>(self);
  GdkWindow* window = view->hidden_window_;
  GdkCursor* current = view->api_.gdk_window_get_cursor(window);
  if (!view->cursor_hidden_ || current == view->blank_cursor_) return;
  if (view->cursor_before_hiding_ != nullptr) g_object_unref(view->cursor_before_hiding_);
  view->cursor_before_hiding_ =
      current != nullptr ? static_cast<GdkCursor*>(g_object_ref(current)) : nullptr;
  without_x_errors(view->platform_,
                   [&] { view->api_.gdk_window_set_cursor(window, view->blank_cursor_); });
}

void View::show_cursor() {
  if (!cursor_hidden_) return;
  end_hiding();
  GdkCursor* before = cursor_before_hiding_;
  cursor_before_hiding_ = nullptr;
  if (GdkWindow* window = cursor_window()) {
    without_x_errors(platform_, [&] { api_.gdk_window_set_cursor(window, before); });
    api_.gdk_display_flush(platform_.display);
  }
  if (before != nullptr) g_object_unref(before);
}

std::string View::cursor_description() {
  GdkWindow* window = cursor_window();
  if (window == nullptr) return "inherited";
  api_.gdk_display_sync(platform_.display);
  GdkCursor* current = api_.gdk_window_get_cursor(window);
  if (current == nullptr) return "inherited";
  if (api_.gdk_cursor_get_cursor_type(current) == GDK_BLANK_CURSOR) return "hidden";
  if (current == named_cursor_) return named_cursor_name_;
  return "engine";
}

void View::set_frame(const sylk::Frame& frame) {
  if (widgets_gone_) return;
  // A pop-up stays where it was opened: over what the view no longer covers.
  if (frame_ != frame) close_popups();
  frame_ = frame;
  place_popup(platform_, window_, frame);
}

void View::set_hidden(bool hidden) {
  if (widgets_gone_) return;
  if (!hidden) {
    without_x_errors(platform_, [&] { api_.gtk_widget_show_all(window_); });
    return;
  }
  const HidingOrClosing hiding;
  close_popups();
  without_x_errors(platform_, [&] { api_.gtk_widget_hide(window_); });
}

void View::focus() {
  if (widgets_gone_) return;
  api_.gtk_widget_grab_focus(webview_);
  // No window manager gives an embedded popup the keyboard: it takes it itself.
  if (api_.gtk_widget_get_mapped(window_)) {
    without_x_errors(platform_, [&] {
      api_.XSetInputFocus(platform_.xdisplay, popup_xid(), RevertToParent, CurrentTime);
    });
  }
}

bool View::focus_parent() {
  return without_x_errors(platform_, [&] {
    api_.XSetInputFocus(platform_.xdisplay, static_cast<::Window>(host_window_), RevertToParent,
                        CurrentTime);
  });
}

std::string View::current_url() const {
  const char* uri = webview_ != nullptr ? api_.webkit_web_view_get_uri(as_webview(webview_)) : nullptr;
  return uri != nullptr ? uri : "";
}

void View::set_zoom(double factor) {
  if (!widgets_gone_) api_.webkit_web_view_set_zoom_level(as_webview(webview_), factor);
}

void View::print(const sylk::PrintMargins& margins) {
  WebKitPrintOperation* operation = api_.webkit_print_operation_new(as_webview(webview_));
  GtkPageSetup* setup = api_.gtk_page_setup_new();
  api_.gtk_page_setup_set_top_margin(setup, margins.top, GTK_UNIT_POINTS);
  api_.gtk_page_setup_set_right_margin(setup, margins.right, GTK_UNIT_POINTS);
  api_.gtk_page_setup_set_bottom_margin(setup, margins.bottom, GTK_UNIT_POINTS);
  api_.gtk_page_setup_set_left_margin(setup, margins.left, GTK_UNIT_POINTS);
  api_.webkit_print_operation_set_page_setup(operation, setup);
  g_object_unref(setup);
  // The dialog is modal; printing goes on after it, holding the operation until it finishes.
  if (api_.webkit_print_operation_run_dialog(operation, as_window(window_)) ==
      WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    g_signal_connect(operation, "finished",
                     callback(+[](WebKitPrintOperation* done, gpointer) { g_object_unref(done); }),
                     nullptr);
  } else {
    g_object_unref(operation);
  }
}

void View::set_inspector_visible(bool visible) {
  if (widgets_gone_) return;
  if (inspector_ == nullptr) {
    // Without developer extras WebKit shows no inspector.
    if (!visible || !developer_extras_) return;
    inspector_ = api_.webkit_web_view_get_inspector(as_webview(webview_));
    if (inspector_ == nullptr) return;
    g_object_ref(inspector_);
    g_signal_connect(inspector_, "closed", callback(&on_inspector_closed), this);
  }
  if (visible) {
    api_.webkit_web_inspector_show(inspector_);
  } else {
    api_.webkit_web_inspector_close(inspector_);
  }
  inspector_visible_ = visible;
}

bool View::has_keyboard_focus() const {
  return !widgets_gone_ && api_.gtk_widget_has_focus(webview_);
}

View::RecentKey& View::remember(const GdkEventKey& event, sylk::KeyEvent& key) {
  // The routing compares the key as it types without modifiers: its keysym at level 0.
  guint keysym = 0;
  GdkKeymap* keymap = api_.gdk_keymap_get_for_display(platform_.display);
  if (!api_.gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode,
                                                static_cast<GdkModifierType>(0), event.group,
                                                &keysym, nullptr, nullptr, nullptr)) {
    keysym = event.keyval;
  }
  const bool press = event.type == GDK_KEY_PRESS;
  // The same key event comes back as a copy (WebKit hands unhandled keys on that way); its
  // time and key code stay.
  const uint64_t serial = (uint64_t{event.time} << 16) ^ (uint64_t{event.hardware_keycode} << 1) ^
                          (press ? 0u : 1u);
  key = sylk::key_event_from_x11(press ? sylk::KeyEventKind::Down : sylk::KeyEventKind::Up,
                                 keysym, event.state & kX11StateMask, serial);
  if (RecentKey* known = recent_key(serial)) return *known;
  if (recent_keys_.size() >= kRecentKeys) {
    // The oldest that is neither waiting for its turn at the engine nor unanswered by it.
    auto oldest = std::find_if(recent_keys_.begin(), recent_keys_.end(), [&](const RecentKey& key) {
      return !key.held && key.delivery <= keys_answered_;
    });
    if (oldest != recent_keys_.end()) {
      api_.gdk_event_free(oldest->event);
      recent_keys_.erase(oldest);
    }
  }
  return recent_keys_.emplace_back(
      RecentKey{serial, api_.gdk_event_copy(reinterpret_cast<const GdkEvent*>(&event))});
}

View::RecentKey* View::recent_key(uint64_t serial) {
  for (RecentKey& key : recent_keys_) {
    if (key.serial == serial) return &key;
  }
  return nullptr;
}

void View::forward_key_to_parent(const sylk::KeyEvent& event) {
  const RecentKey* recent = recent_key(event.serial);
  if (recent == nullptr) return;
  const GdkEventKey& key = recent->event->key;
  XEvent x{};
  x.xkey.type = key.type == GDK_KEY_PRESS ? KeyPress : KeyRelease;
  x.xkey.display = platform_.xdisplay;
  x.xkey.window = static_cast<::Window>(host_window_);
  x.xkey.root = DefaultRootWindow(platform_.xdisplay);
  x.xkey.time = key.time;
  x.xkey.state = key.state & kX11StateMask;
  x.xkey.keycode = key.hardware_keycode;
  x.xkey.same_screen = 1;
  without_x_errors(platform_, [&] {
    api_.XSendEvent(platform_.xdisplay, x.xkey.window, 1,
                    x.xkey.type == KeyPress ? KeyPressMask : KeyReleaseMask, &x);
    api_.XFlush(platform_.xdisplay);
  });
}

void View::deliver_key(const sylk::KeyEvent& event) {
  to_engine(sylk::InputKind::Key, {.what = HeldInput::What::Key, .key_serial = event.serial});
}

bool View::run_edit_command(sylk::EditCommand command) {
  to_engine(sylk::InputKind::Key, {.what = HeldInput::What::EditCommand, .command = command});
  return true;
}

void View::to_engine(sylk::InputKind kind, HeldInput input) {
  if (input.what == HeldInput::What::Key) {
    RecentKey* recent = recent_key(input.key_serial);
    if (recent == nullptr) return;
    recent->held = true;
  }
  const uint64_t id = next_input_++;
  held_inputs_.emplace(id, input);
  order_->submit(kind, id);
}

void View::deliver_input(uint64_t id, bool editable_focus) {
  auto it = held_inputs_.find(id);
  if (it == held_inputs_.end()) return;
  const HeldInput input = it->second;
  held_inputs_.erase(it);
  const bool live = !closed_ && !widgets_gone_;
  const bool was_delivering = delivering_input_;
  delivering_input_ = true;
  delivered_time_.reset();
  delivered_press_ = false;
  switch (input.what) {
    case HeldInput::What::Key:
      if (RecentKey* recent = recent_key(input.key_serial)) {
        delivered_time_ = event_time(*recent->event);
        recent->held = false;
        recent->delivery = ++key_deliveries_;
        recent->typed_into_editable = editable_focus;
        if (live) api_.gtk_widget_event(webview_, recent->event);
      }
      break;
    case HeldInput::What::Pointer:
      delivered_time_ = event_time(*input.pointer);
      delivered_press_ = input.pointer->type == GDK_BUTTON_PRESS;
      if (live && (input.pointer->type == GDK_BUTTON_PRESS ||
                   input.pointer->type == GDK_BUTTON_RELEASE)) {
        last_button_ = delivered_time_;
      }
      // The whole of GTK's dispatch, as the event first came: the engine's pointer handling
      // may sit in gesture controllers as well as in the widget's own handlers.
      if (live) api_.gtk_main_do_event(input.pointer);
      api_.gdk_event_free(input.pointer);
      break;
    case HeldInput::What::EditCommand:
      if (live) {
        api_.webkit_web_view_execute_editing_command(as_webview(webview_),
                                                     edit_command_name(input.command));
      }
      break;
  }
  delivering_input_ = was_delivering;
}

void View::discard_input(uint64_t id) {
  auto it = held_inputs_.find(id);
  if (it == held_inputs_.end()) return;
  if (it->second.what == HeldInput::What::Key) {
    if (RecentKey* recent = recent_key(it->second.key_serial)) recent->held = false;
  }
  if (it->second.pointer != nullptr) api_.gdk_event_free(it->second.pointer);
  held_inputs_.erase(it);
}

void View::probe_input(uint64_t id) {
  if (closed_ || widgets_gone_) {
    order_->answered(id, false);
    return;
  }
  // Evaluated by the page's process after everything handed to it before, so its answer comes
  // after theirs; the page hears first when the input it got last was made.
  const std::string probe = clock_note(delivered_time_, delivered_press_) + kFocusProbe;
  delivered_time_.reset();
  delivered_press_ = false;
  api_.webkit_web_view_evaluate_javascript(as_webview(webview_), probe.data(),
                                           static_cast<gssize>(probe.size()), kProbeWorld,
                                           nullptr, nullptr, &on_probe_answer,
                                           new ProbeCall{&api_, probe_target_, id, key_deliveries_});
}

std::string View::clock_note(std::optional<uint32_t> time, bool press) const {
  return std::string(kClockNote) + "(" + (time ? std::to_string(*time) : "null") + ", " +
         (press ? "true" : "false") + ", " +
         (last_button_ ? std::to_string(*last_button_) : "null") + ");";
}

// ---- Event callbacks ----

void View::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* binding = static_cast<SchemeBinding*>(data);
  if (binding->view == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the web view is gone");
    binding->api->webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  View& self = *binding->view;
  EventScope scope(self);
  try {
    self.start_scheme_task(request, binding->scheme);
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "a custom-scheme request failed: {}", e.what());
  }
}

void View::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  View& self = *static_cast<View*>(data);
  EventScope scope(self);
  try {
    // What the page that goes opened goes with it.
    if (event == WEBKIT_LOAD_STARTED) self.close_popups();
    if (event == WEBKIT_LOAD_COMMITTED) self.events_->load_committed(self.current_url());
    if (event == WEBKIT_LOAD_FINISHED) self.events_->load_finished(self.current_url());
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "a page-load event failed: {}", e.what());
  }
}

void View::on_title(GObject*, GParamSpec*, gpointer data) {
  View& self = *static_cast<View*>(data);
  EventScope scope(self);
  try {
    const char* title = self.api_.webkit_web_view_get_title(as_webview(self.webview_));
    self.events_->title_changed(title != nullptr ? title : "");
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "a title event failed: {}", e.what());
  }
}

void View::on_probe_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProbeCall> call(static_cast<ProbeCall*>(data));
  const Api& api = *call->api;
  GError* error = nullptr;
  JSCValue* value = api.webkit_web_view_evaluate_javascript_finish(
      reinterpret_cast<WebKitWebView*>(source), result, &error);
  const bool editable =
      value != nullptr && api.jsc_value_is_boolean(value) && api.jsc_value_to_boolean(value);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  View* view = *call->view;
  if (view == nullptr) return;
  view->keys_answered_ = std::max(view->keys_answered_, call->key_deliveries);
  EventScope scope(*view);
  try {
    view->order_->answered(call->id, editable);
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "an input probe's answer failed: {}", e.what());
  }
}

template <typename Step>
gboolean View::fired(guint& source, const char* what, Step step) {
  source = 0;
  EventScope scope(*this);
  try {
    step();
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "{} failed: {}", what, e.what());
  }
  return G_SOURCE_REMOVE;
}

gboolean View::on_clock_tick(gpointer data) {
  View& self = *static_cast<View*>(data);
  return self.fired(self.clock_tick_source_, "an input clock tick", [&] { self.clock_->tick(); });
}

gboolean View::on_clock_synced(gpointer data) {
  View& self = *static_cast<View*>(data);
  return self.fired(self.clock_sync_source_, "an input clock sync",
                    [&] { self.clock_->synced(); });
}

gboolean View::on_recheck(gpointer data) {
  View& self = *static_cast<View*>(data);
  return self.fired(self.recheck_source_, "an input recheck", [&] { self.order_->recheck(); });
}

void View::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                     gpointer data) {
  View& self = *static_cast<View*>(data);
  EventScope scope(self);
  try {
    // Input held back for the page that went is not given to the page that comes, and what it
    // opened goes with it.
    self.order_->reset();
    self.close_popups();
    self.events_->web_process_terminated();
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "a crashed-page event failed: {}", e.what());
  }
}

void View::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer data) {
  View& self = *static_cast<View*>(data);
  EventScope scope(self);
  try {
    std::optional<std::string> body;
    JSCValue* value = self.api_.webkit_javascript_result_get_js_value(result);
    if (value != nullptr && self.api_.jsc_value_is_string(value)) {
      char* text = self.api_.jsc_value_to_string(value);
      body = std::string(text != nullptr ? text : "");
      g_free(text);
    }
    // WebKitGTK does not say which frame posted; the view's address speaks for every frame,
    // as subframes of other origins are never let in.
    self.events_->script_message(self.current_url(), std::move(body));
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "a page message failed: {}", e.what());
  }
}

gboolean View::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer data) {
  View& self = *static_cast<View*>(data);
  const Api& api = self.api_;
  EventScope scope(self);
  try {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      const bool can_show = api.webkit_response_policy_decision_is_mime_type_supported(
          reinterpret_cast<WebKitResponsePolicyDecision*>(decision));
      const sylk::ResponseDecision answer = self.events_->navigation_response(can_show);
      if (answer == sylk::ResponseDecision::Download) {
        api.webkit_policy_decision_download(decision);
      } else {
        api.webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!new_window && type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = api.webkit_navigation_policy_decision_get_navigation_action(
        reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
    WebKitURIRequest* request = api.webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? api.webkit_uri_request_get_uri(request) : nullptr;
    sylk::NavigationAction asked;
    asked.url = uri != nullptr ? uri : "";
    // WebKitGTK does not tell a subframe's navigation from the main frame's. One the user
    // started (a click on a link) counts as the main frame's, so only that may take a foreign
    // address to the user's browser; any other navigation to a foreign address is refused.
    asked.main_frame = new_window || api.webkit_navigation_action_is_user_gesture(action);
    const sylk::NavigationDecision answer = self.events_->navigation_action(asked);
    // A link for a new window opens one only where the view itself may go, and only through
    // the host's handler, which WebKit's request for the window ("create") asks; otherwise it
    // goes to the browser or nowhere.
    const bool window_refused =
        new_window && (!self.new_window_handler_ || answer != sylk::NavigationDecision::Allow);
    if (window_refused || !scope.live() || answer == sylk::NavigationDecision::Cancel) {
      api.webkit_policy_decision_ignore(decision);
    } else if (answer == sylk::NavigationDecision::Download) {
      api.webkit_policy_decision_download(decision);
    } else {
      api.webkit_policy_decision_use(decision);
    }
    return TRUE;
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "a navigation decision failed: {}", e.what());
    api.webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

gboolean View::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                     gpointer data) {
  View& self = *static_cast<View*>(data);
  const Api& api = self.api_;
  EventScope scope(self);
  if (!g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(request),
                                  api.webkit_user_media_permission_request_get_type())) {
    return FALSE;  // WebKit's own answer for the other kinds
  }
  bool allowed = false;
  try {
    allowed = self.events_->media_capture_allowed();
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "a media-capture decision failed: {}", e.what());
  }
  if (allowed) {
    api.webkit_permission_request_allow(request);
  } else {
    api.webkit_permission_request_deny(request);
  }
  return TRUE;
}

void View::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  View& self = *static_cast<View*>(data);
  const Api& api = self.api_;
  EventScope scope(self);
  auto* watch = new DownloadWatch{&self, download, {}};
  if (WebKitURIRequest* request = api.webkit_download_get_request(download)) {
    if (const char* uri = api.webkit_uri_request_get_uri(request)) watch->url = uri;
  }
  self.downloads_.insert(watch);
  g_object_set_data_full(G_OBJECT(download), "sylk-download-watch", watch, [](gpointer w) {
    auto* gone = static_cast<DownloadWatch*>(w);
    if (gone->view != nullptr) gone->view->downloads_.erase(gone);
    delete gone;
  });
  g_signal_connect(
      download, "decide-destination",
      callback(+[](WebKitDownload* d, gchar* suggested, gpointer w) -> gboolean {
        auto* watch = static_cast<DownloadWatch*>(w);
        if (watch->view == nullptr) return FALSE;
        View& view = *watch->view;
        EventScope scope(view);
        try {
          std::optional<std::filesystem::path> destination =
              view.events_->download_destination(watch->url, suggested != nullptr ? suggested : "");
          gchar* uri = destination ? g_filename_to_uri(destination->c_str(), nullptr, nullptr)
                                   : nullptr;
          if (uri != nullptr) {
            view.api_.webkit_download_set_destination(d, uri);
            g_free(uri);
          } else {
            view.api_.webkit_download_cancel(d);
          }
        } catch (const std::exception& e) {
          ZLOG_ERROR(kLogTarget, "a download decision failed: {}", e.what());
          view.api_.webkit_download_cancel(d);
        }
        return TRUE;
      }),
      watch);
  g_signal_connect(download, "failed",
                   callback(+[](WebKitDownload*, GError*, gpointer w) {
                     static_cast<DownloadWatch*>(w)->failed = true;
                   }),
                   watch);
  g_signal_connect(download, "finished", callback(+[](WebKitDownload*, gpointer w) {
                     auto* watch = static_cast<DownloadWatch*>(w);
                     if (watch->view == nullptr) return;
                     View& view = *watch->view;
                     EventScope scope(view);
                     try {
                       view.events_->download_finished(watch->url, !watch->failed);
                     } catch (const std::exception& e) {
                       ZLOG_ERROR(kLogTarget, "a download's end failed: {}", e.what());
                     }
                   }),
                   watch);
}

gboolean View::on_window_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  View& self = *static_cast<View*>(data);
  if (self.delivering_input_) return FALSE;
  EventScope scope(self);
  try {
    sylk::KeyEvent key;
    RecentKey& recent = self.remember(*event, key);
    if (recent.at_window) {
      // The same key again: the web view left it unhandled and handed it back up.
      key.typed_into_editable = recent.typed_into_editable;
      if (recent.at_view) self.keys_->unhandled(key);
      return FALSE;
    }
    recent.at_window = true;
    constexpr uint32_t kShortcutModifiers =
        sylk::modifier_flag::kControl | sylk::modifier_flag::kCommand;
    if (key.kind != sylk::KeyEventKind::Down || (key.modifier_flags & kShortcutModifiers) == 0) {
      return FALSE;
    }
    return self.keys_->key_equivalent(key) ? TRUE : FALSE;
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "a key event failed: {}", e.what());
    return FALSE;
  }
}

gboolean View::on_view_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  View& self = *static_cast<View*>(data);
  if (self.delivering_input_) return FALSE;
  EventScope scope(self);
  try {
    sylk::KeyEvent key;
    RecentKey& recent = self.remember(*event, key);
    // On its way up, unhandled (a key equivalent the engine had comes here first).
    if (recent.at_view || recent.delivery != 0) return FALSE;
    recent.at_view = true;
    if (self.keys_->key_at_view(key)) return TRUE;
    self.to_engine(sylk::InputKind::Key, {.what = HeldInput::What::Key, .key_serial = key.serial});
    return TRUE;
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "a key event failed: {}", e.what());
    return FALSE;
  }
}

void View::report_pointer(double x_root, double y_root) {
  if (!pointer_) return;
  const int scale = scale_factor(platform_);
  pointer_(sylk::PhysicalPosition{static_cast<int32_t>(std::lround(x_root * scale)),
                                  static_cast<int32_t>(std::lround(y_root * scale))});
}

gboolean View::on_view_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  View& self = *static_cast<View*>(data);
  if (self.delivering_input_) return FALSE;
  constexpr guint kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
  if ((event->state & kButtons) != 0) self.report_pointer(event->x_root, event->y_root);
  return self.pointer_to_engine(sylk::InputKind::Motion, reinterpret_cast<GdkEvent*>(event));
}

gboolean View::on_view_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  View& self = *static_cast<View*>(data);
  // Scrolling is not answered: it only keeps its place behind what is held back.
  if (self.delivering_input_ || !self.order_->holding()) return FALSE;
  return self.pointer_to_engine(sylk::InputKind::Scroll, reinterpret_cast<GdkEvent*>(event));
}

gboolean View::on_view_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  View& self = *static_cast<View*>(data);
  if (self.delivering_input_) return FALSE;
  return self.pointer_to_engine(sylk::InputKind::Pointer, reinterpret_cast<GdkEvent*>(event));
}

gboolean View::pointer_to_engine(sylk::InputKind kind, const GdkEvent* event) {
  EventScope scope(*this);
  if (const std::optional<uint32_t> time = event_time(*event)) {
    clock_->received(*time, event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE);
  }
  to_engine(kind, {.what = HeldInput::What::Pointer, .pointer = api_.gdk_event_copy(event)});
  return TRUE;
}

gboolean View::on_view_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  View& self = *static_cast<View*>(data);
  if (self.delivering_input_) return FALSE;
  EventScope scope(self);
  self.report_pointer(event->x_root, event->y_root);
  if (event->type == GDK_BUTTON_PRESS && !self.has_keyboard_focus()) self.focus();
  if (self.button_for_host(*event) || !scope.live()) return TRUE;
  // After the keys typed before it: a click must not move the focus from under them.
  return self.pointer_to_engine(sylk::InputKind::Pointer, reinterpret_cast<GdkEvent*>(event));
}

bool View::button_for_host(const GdkEventButton& event) {
  if (event.button == 1) return false;
  const std::optional<uint8_t> button = sylk::button_from_x11(event.button);
  if (!button) return false;
  const bool side_button = *button >= 3;
  // GTK follows a second and third press with a double- and triple-click event of its own.
  if (event.type != GDK_BUTTON_PRESS && event.type != GDK_BUTTON_RELEASE) return side_button;
  try {
    sylk::MouseButtonEvent mouse;
    mouse.kind = event.type == GDK_BUTTON_PRESS ? sylk::MouseButtonKind::Down
                                                : sylk::MouseButtonKind::Up;
    mouse.button = *button;
    mouse.x = event.x;
    mouse.y = event.y;
    mouse.pressed_buttons = sylk::pressed_buttons_from_x11(event.state);
    mouse.click_count = 1;
    mouse.modifier_flags = sylk::modifier_flags_from_x11(event.state & kX11StateMask);
    // Handled by the host (the side buttons): WebKit must not also step through history.
    return events_->mouse_button(mouse);
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "a mouse event failed: {}", e.what());
    return side_button;
  }
}

void View::on_window_destroyed(GtkWidget*, gpointer data) {
  // GTK destroys the popup itself when its X11 window went with the host's window: from here
  // on the widgets take no calls.
  View& self = *static_cast<View*>(data);
  self.widgets_gone_ = true;
  if (self.webview_ != nullptr) g_signal_handlers_disconnect_by_data(self.webview_, &self);
}

void View::on_inspector_closed(WebKitWebInspector*, gpointer data) {
  static_cast<View*>(data)->inspector_visible_ = false;
}

}  // namespace sylk_webkitgtk
