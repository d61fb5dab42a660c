// One web view of the backend: a WebKitWebView with a web context of its own, in a GTK popup
// window that sits inside the host's X11 window. It carries out the backend's calls for the view
// and reports WebKit's and GTK's events to the view's ViewEvents until it is closed, hands the
// user's keys and pointer events to WebKit in the order they were made (sylk::InputOrder), tells
// the page how far that input has reached it (sylk::InputClock), and holds the windows its page
// opened, which close with it. Main thread.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sylk/backend.h"
#include "sylk/input_clock.h"
#include "sylk/input_order.h"
#include "sylk/key_carrier.h"
#include "sylk_webkitgtk/src/platform.h"

namespace sylk_webkitgtk {

class View {
 public:
  // Where the pointer is, for whoever asks (in device pixels), at button presses and releases
  // over a view and while it moves with a button held.
  using PointerObserver = std::function<void(sylk::PhysicalPosition)>;

  // `pointer` stays valid as long as the view.
  static base::Result<std::unique_ptr<View>, sylk::Error> create(const Platform& platform,
                                                                 sylk::ViewId id,
                                                                 const sylk::ViewOptions& options,
                                                                 sylk::ViewEvents& events,
                                                                 const PointerObserver& pointer);
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Ends the view: no event is reported afterwards, requests still open are cancelled, and the
  // widgets, the web context and the web process go. Idempotent.
  void close();
  // Whether one of the view's event callbacks is running (the view may not be freed then).
  bool in_event() const { return depth_ > 0; }
  // Frees the view once its last running event callback returns.
  static void release_after_events(std::unique_ptr<View> view);

  base::Status<sylk::Error> register_scheme(std::string_view scheme);
  void add_user_script(std::string_view source, bool main_frame_only);
  bool add_script_message_handler();
  void remove_script_message_handler();
  void load_url(std::string_view url, const sylk::HttpHeaders& headers);
  void load_html(std::string_view html);
  void reload();
  void evaluate_script(std::string_view script);
  void finish_scheme_task(sylk::SchemeTaskId task, const sylk::SchemeResponse& response);
  void set_frame(const sylk::Frame& frame);
  void set_hidden(bool hidden);
  void focus();
  bool focus_parent();
  std::string current_url() const;
  void set_zoom(double factor);
  void print(const sylk::PrintMargins& margins);
  void set_inspector_visible(bool visible);
  bool is_inspector_visible() const { return inspector_visible_; }
  WebKitWebsiteDataManager* data_manager() const { return data_manager_; }
  bool has_keyboard_focus() const;
  void set_key_routing(const sylk::KeyboardEventRouting& routing) { keys_->set_routing(routing); }
  bool set_cursor(std::string_view css_name);
  void hide_cursor();
  void show_cursor();
  // What the web view's window shows as its cursor, as GDK has it: "hidden", the CSS name of
  // the cursor set last through set_cursor while it is still the window's, "inherited" when
  // the window has none of its own, else "engine" (WebKit set one itself).
  std::string cursor_description();

 private:
  struct SchemeBinding;
  struct DownloadWatch;
  struct OpenedWindow;
  class EventScope;

  View(const Platform& platform, sylk::ViewId id, uint64_t parent, sylk::ViewEvents& events,
       const PointerObserver& pointer);
  base::Status<sylk::Error> build(const sylk::ViewOptions& options);

  // Event callbacks (GObject signals and WebKit's scheme callback).
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer binding);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_title(GObject*, GParamSpec*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_view_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_view_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_view_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_view_scroll(GtkWidget*, GdkEventScroll* event, gpointer self);
  static gboolean on_view_crossing(GtkWidget*, GdkEventCrossing* event, gpointer self);
  void report_pointer(double x_root, double y_root);
  // Whether the host takes a button event (a side button's): the engine must not see it then.
  bool button_for_host(const GdkEventButton& event);
  static void on_window_destroyed(GtkWidget*, gpointer self);
  static void on_inspector_closed(WebKitWebInspector*, gpointer self);
  static void on_cursor_changed(GObject*, GParamSpec*, gpointer self);
  // Files dragged over the web view (view_drag.cpp).
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* data, guint info, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drag_left(gpointer self);
  // Windows the page asks for (view_new_window.cpp): WebKit asks for the new web view, tells
  // the page's window features right after, and asks to show it before its page loads.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_page_geometry(GObject*, GParamSpec*, gpointer window);
  static gboolean on_features_told(gpointer window);
  static void on_ready_to_show(WebKitWebView*, gpointer window);
  static void on_page_closed(WebKitWebView*, gpointer window);
  static void on_opened_window_destroyed(GtkWidget*, gpointer window);
  // The page's pop-ups (view_context_menu.cpp): no browser menu on the right button, and in a
  // text field an edit menu of our own inside the view, also asked for from the keyboard; the
  // open lists of the page's selects are WebKit's own. Both close with the view's hiding, a
  // change of its frame, a new page (or none, its web process gone) and its closing.
  void connect_popups();
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
  static void on_edit_item(GtkWidget* item, gpointer self);
  // Shows the edit menu made last with its top-left corner at `at` of the web view (logical
  // units), moved up and left as far as it takes to lie inside the view.
  void show_edit_menu(GdkPoint at, const GdkEvent* trigger);
  struct FieldCall;
  static void on_field_located(GObject* source, GAsyncResult* result, gpointer call);
  void drop_edit_menu();
  void close_popups();
  // Hands `window` an Escape key press, as if the user had pressed it there.
  void press_escape(GtkWidget* window);

  // A key event seen lately, kept to forward or deliver it later; the same event passes the
  // window and the web view once on its way down and, when the page leaves it, once more.
  struct RecentKey {
    uint64_t serial = 0;
    GdkEvent* event = nullptr;  // a copy
    bool at_window = false;
    bool at_view = false;
    bool held = false;      // waiting in the input order
    uint64_t delivery = 0;  // when the input order handed it to the engine (0: not yet)
    bool typed_into_editable = false;
  };
  // What waits in the input order for its turn at the engine.
  struct HeldInput {
    enum class What : uint8_t { Key, Pointer, EditCommand } what = What::Key;
    uint64_t key_serial = 0;       // Key: its RecentKey
    GdkEvent* pointer = nullptr;   // Pointer: a copy
    sylk::EditCommand command{};   // EditCommand
  };

  // What the view's key routing does on the platform (the key carrier's platform).
  class KeyPlatform;
  void forward_key_to_parent(const sylk::KeyEvent& event);
  void deliver_key(const sylk::KeyEvent& event);
  bool run_edit_command(sylk::EditCommand command);

  // Input on its way to the engine in the order it was made (the input order's platform).
  class InputPlatform;
  struct ProbeCall;
  void to_engine(sylk::InputKind kind, HeldInput input);
  // A pointer event to the engine in its turn: always true (it is taken from GTK's way now).
  gboolean pointer_to_engine(sylk::InputKind kind, const GdkEvent* event);
  void deliver_input(uint64_t id, bool editable_focus);
  void discard_input(uint64_t id);
  void probe_input(uint64_t id);
  static void on_probe_answer(GObject* source, GAsyncResult* result, gpointer call);
  static gboolean on_recheck(gpointer self);

  // The page's input clock (the input clock's platform). `clock_note` is the script, in the
  // probes' world, that tells the page input made up to `time` has reached it (none: it only
  // takes its part in matching the window system's times with the page's).
  class ClockPlatform;
  std::string clock_note(std::optional<uint32_t> time, bool press) const;
  static gboolean on_clock_tick(gpointer self);
  static gboolean on_clock_synced(gpointer self);
  // The one-shot source whose id is kept in `source` fired: it is forgotten and `step` runs in
  // the view's event scope; a failure is logged as "`what` failed".
  template <typename Step>
  gboolean fired(guint& source, const char* what, Step step);

  void start_scheme_task(WebKitURISchemeRequest* request, const std::string& scheme);
  // The host's form of `event` (in `key`) and its record, made when it is new.
  RecentKey& remember(const GdkEventKey& event, sylk::KeyEvent& key);
  RecentKey* recent_key(uint64_t serial);
  ::Window popup_xid() const;
  // The web view's own GDK window (WebKit sets its cursors there), realized when need be;
  // null once the widgets are gone.
  GdkWindow* cursor_window();
  void release_cursors();
  // Stops keeping the cursor hidden (the window keeps what it shows).
  void end_hiding();
  void disconnect_signals();
  void connect_drag_signals();
  // The host's answer to one event of the drag under way; LeaveToEngine when it failed.
  sylk::DragAnswer report_drag(sylk::FileDragEvent::Kind kind);
  // Carries out a drop of the drag under way, whose paths are known.
  void drop(guint time);
  // Forgets the drag under way (and a Left report still to come).
  void end_drag();
  // Carries out the host's decision on a window the page asked for; false when it makes none.
  bool open_window(OpenedWindow& opened, const sylk::NewWindowDecision& decision, bool resizable);
  // Where the host's window that holds this view's parent is on the screen, in logical units.
  std::optional<sylk::Frame> host_window_frame() const;
  // Where `opened` is in opened_windows_ (its end once the window was dropped).
  std::vector<std::unique_ptr<OpenedWindow>>::iterator find_window(const OpenedWindow* opened);
  // Removes a window the page asked for and destroys it (its widgets may be gone already).
  void drop_window(OpenedWindow* opened);

  const Platform& platform_;
  const Api& api_;
  sylk::ViewId id_;
  uint64_t parent_;
  // The host's own window: where keys the page leaves go and focus is handed back (the parent,
  // unless that is a window of the plug-in's inside it).
  uint64_t host_window_;
  sylk::ViewEvents* events_;
  const PointerObserver& pointer_;

  // Strong references; the window owns the web view as its child too.
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* webview_ = nullptr;
  WebKitWebInspector* inspector_ = nullptr;  // once the inspector was asked for
  GtkWidget* edit_menu_ = nullptr;           // the edit menu made last, until the next or the close
  uint64_t edit_menus_made_ = 0;
  sylk::Frame frame_{};  // as set last

  bool closed_ = false;
  bool widgets_gone_ = false;  // GTK destroyed the window (its X11 parent went first)
  int depth_ = 0;
  bool free_after_events_ = false;
  bool delivering_input_ = false;
  bool inspector_visible_ = false;
  bool developer_extras_ = false;
  bool new_window_handler_ = false;

  std::vector<SchemeBinding*> scheme_bindings_;  // owned by the web context
  std::map<sylk::SchemeTaskId, WebKitURISchemeRequest*> tasks_;  // one reference each
  sylk::SchemeTaskId next_task_ = 1;
  std::set<DownloadWatch*> downloads_;  // owned by their downloads
  // Windows the page asked for, from WebKit's request until they close or the view does.
  std::vector<std::unique_ptr<OpenedWindow>> opened_windows_;
  // The cursor set last by name (one reference), and the window's cursor when it was hidden
  // (one reference; null: the window had none of its own).
  GdkCursor* named_cursor_ = nullptr;
  std::string named_cursor_name_;
  GdkCursor* cursor_before_hiding_ = nullptr;
  bool cursor_hidden_ = false;
  // While hidden: the blank cursor shown, and the window watched for cursors WebKit sets (one
  // reference each, so that the watch can always be ended).
  GdkCursor* blank_cursor_ = nullptr;
  GdkWindow* hidden_window_ = nullptr;
  gulong cursor_watch_ = 0;
  std::deque<RecentKey> recent_keys_;
  std::unique_ptr<KeyPlatform> key_platform_;
  std::unique_ptr<sylk::KeyCarrier> keys_;
  std::map<uint64_t, HeldInput> held_inputs_;
  uint64_t next_input_ = 1;
  // Keys handed to the engine so far, and how many of them it has answered: a key's record is
  // kept until then, as the engine hands a key it leaves unhandled back before it answers.
  uint64_t key_deliveries_ = 0;
  uint64_t keys_answered_ = 0;
  std::unique_ptr<InputPlatform> input_platform_;
  std::unique_ptr<sylk::InputOrder> order_;
  guint recheck_source_ = 0;
  // The view for the probes' answers, which may come after it closed (then it is null).
  std::shared_ptr<View*> probe_target_;
  // The input handed to the engine last, for the probe that follows it: when it was made (none
  // for an edit command) and whether it was a button's press.
  std::optional<uint32_t> delivered_time_;
  bool delivered_press_ = false;
  // The time of the last button's press or release handed to the engine.
  std::optional<uint32_t> last_button_;
  std::unique_ptr<ClockPlatform> clock_platform_;
  std::unique_ptr<sylk::InputClock> clock_;
  guint clock_tick_source_ = 0;
  guint clock_sync_source_ = 0;

  // The drag of files over the web view, from its first motion until it left or dropped. GTK
  // hands over a drag's data only when asked, so the engine sees the drag only once the host
  // has seen the paths and left it to the engine.
  struct Drag {
    GdkDragContext* context = nullptr;  // one reference
    bool paths_known = false;
    bool host_owns = false;  // the host handled Entered: the engine never sees this drag
    bool drop_waiting = false;  // dropped before the paths arrived
    bool replaying = false;     // the engine is given the motion it has not seen yet
    std::vector<std::string> paths;
    double x = 0;
    double y = 0;
    guint time = 0;
  };
  Drag drag_;
  guint drag_left_source_ = 0;  // the Left report, held back while a drop may follow
};

// A window the page asked for (view_new_window.cpp).
struct View::OpenedWindow {
  View* view = nullptr;  // the view whose page asked
  std::string url;
  GtkWidget* webview = nullptr;                  // one reference
  WebKitWindowProperties* properties = nullptr;  // the web view's
  GtkWidget* window = nullptr;                   // one reference, once it is shown
  bool window_gone = false;                      // GTK destroyed it (the user closed it)
  guint features_source = 0;  // while WebKit may still be telling the page's features
  GdkRectangle asked{};       // the page's geometry, 0 where it gave nothing
};

// Counts the running event callbacks of a view; the last one out frees a view that was
// removed meanwhile. Callbacks are C frames: nothing may be thrown through them.
class View::EventScope {
 public:
  explicit EventScope(View& view) : view_(view) { ++view_.depth_; }
  ~EventScope() {
    if (--view_.depth_ == 0 && view_.free_after_events_) delete &view_;
  }
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;
  // Whether the view still reports events.
  bool live() const { return !view_.closed_; }

 private:
  View& view_;
};

}  // namespace sylk_webkitgtk
