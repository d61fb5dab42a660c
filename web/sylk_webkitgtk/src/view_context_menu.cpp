// The page's pop-ups. The editor is no web browser: WebKit's own menu on the right button (Back,
// Forward, Stop, Reload, and Reload would start the editor's page over) is never shown. In a
// text field the user still expects to cut, copy, paste and select all, with the mouse or with
// Shift+F10 and the Menu key: those of WebKit's items that it offers there come in a menu of our
// own, drawn at the scale the page draws the field at (the page's zoom times that of the page's
// own CSS transforms there: a page may draw itself larger than its layout) and placed inside
// the view, because the view is a part of the host's window and a menu hanging past its edge
// would lie over the host's own controls. Where the menu does not fit into the view, there is
// none. The open list of a select is WebKit's own.
//
// A pop-up is a window of its own over the screen that holds the keyboard while it is open: it
// closes when the view is hidden, moved or resized, loads a page or loses it with its web
// process, and when the view closes, so that none is left over the host's window or a new page,
// and no key meant for the host goes to a pop-up nobody sees.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sylk_webkitgtk/src/popup.h"
#include "sylk_webkitgtk/src/view.h"
#include "sylk_webkitgtk/src/x_errors.h"
#include "zorv_log/log.h"

namespace sylk_webkitgtk {
namespace {

constexpr const char* kLogTarget = "sylk_webkitgtk::view";

struct EditItem {
  WebKitContextMenuAction action;
  const char* label;
  const char* command;
};
constexpr EditItem kEditItems[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "Cu_t", WEBKIT_EDITING_COMMAND_CUT},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "_Copy", WEBKIT_EDITING_COMMAND_COPY},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "_Paste", WEBKIT_EDITING_COMMAND_PASTE},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Select _All", WEBKIT_EDITING_COMMAND_SELECT_ALL},
};
// Where an item of ours keeps its editing command.
constexpr const char* kCommandKey = "sylk-editing-command";

// Where a field is in the page's viewport, in CSS pixels, and how many times larger than its
// layout the page draws it ("x y width height scale"; "" when there is none): its drawn width,
// which takes in the CSS transforms of the field and of everything around it, over its layout
// width. Followed by the expression that finds the field and a closing parenthesis. Run in a
// world of its own, which the page's scripts cannot change.
constexpr const char* kFieldProbe =
    "((e) => {"
    "  if (!e) return '';"
    "  const r = e.getBoundingClientRect();"
    "  const scale = e.offsetWidth > 0 ? r.width / e.offsetWidth : 1;"
    "  return [r.left, r.top, r.width, r.height, scale].join(' ');"
    "})(";
// The focused element (none when nothing has the focus), looked for through shadow roots.
constexpr const char* kFocusedField =
    "(() => {"
    "  let e = document.activeElement;"
    "  for (let depth = 0; e && e.shadowRoot && e.shadowRoot.activeElement && depth < 16; ++depth)"
    "    e = e.shadowRoot.activeElement;"
    "  return e === document.body ? null : e;"
    "})()";
// The element at a point of the viewport, in CSS pixels, looked for through shadow roots;
// followed by "x, y)".
constexpr const char* kFieldAt =
    "((x, y) => {"
    "  let e = document.elementFromPoint(x, y);"
    "  for (let depth = 0; e && e.shadowRoot && depth < 16; ++depth) {"
    "    const inner = e.shadowRoot.elementFromPoint(x, y);"
    "    if (!inner || inner === e) break;"
    "    e = inner;"
    "  }"
    "  return e;"
    "})(";
constexpr const char* kPopupWorld = "sylk-popups";

// Whether WebKit's menu offers `action`, and if so whether it is enabled there (nothing to cut
// without a selection, nothing to paste without text on the clipboard).
std::optional<bool> offered(const Api& api, WebKitContextMenu* menu,
                            WebKitContextMenuAction action) {
  for (GList* at = api.webkit_context_menu_get_items(menu); at != nullptr; at = at->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(at->data);
    if (api.webkit_context_menu_item_get_stock_action(item) != action) continue;
    GAction* gaction = api.webkit_context_menu_item_get_gaction(item);
    return gaction == nullptr || g_action_get_enabled(gaction);
  }
  return std::nullopt;
}

// What draws `widget` (whose CSS node is named `node`) at `zoom` times the theme's sizes: its
// text, padding, border and margin.
std::string zoomed_style(const Api& api, GtkWidget* widget, const char* node, double zoom) {
  GtkStyleContext* style = api.gtk_widget_get_style_context(widget);
  const GtkStateFlags state = api.gtk_style_context_get_state(style);
  GtkBorder padding{};
  GtkBorder border{};
  GtkBorder margin{};
  api.gtk_style_context_get_padding(style, state, &padding);
  api.gtk_style_context_get_border(style, state, &border);
  api.gtk_style_context_get_margin(style, state, &margin);
  gdouble font_size = 0;  // CSS pixels
  api.gtk_style_context_get(style, state, "font-size", &font_size, nullptr);
  auto px = [zoom](int length) { return static_cast<int>(std::lround(length * zoom)); };
  auto sides = [&](const GtkBorder& b) {
    return fmt::format("{}px {}px {}px {}px", px(b.top), px(b.right), px(b.bottom), px(b.left));
  };
  return fmt::format("{} {{ font-size: {:.2f}px; padding: {}; border-width: {}; margin: {}; }}",
                     node, font_size * zoom, sides(padding), sides(border), sides(margin));
}

// Draws the menu and its items at `zoom` times the theme's sizes.
void zoom_menu(const Api& api, GtkWidget* menu, const std::vector<GtkWidget*>& items, double zoom) {
  // Every style is read before any changes, as the items take the menu's text size.
  std::vector<std::pair<GtkWidget*, std::string>> styles{
      {menu, zoomed_style(api, menu, "menu", zoom)}};
  for (GtkWidget* item : items) {
    styles.emplace_back(item, zoomed_style(api, item, "menuitem", zoom));
  }
  for (const auto& [widget, css] : styles) add_style(api, widget, css);
}

}  // namespace

// An edit menu waiting for the page to say at which scale it draws the field and, asked for from
// the keyboard, where the focused field is; the answer may come after the view closed or made
// another menu.
struct View::FieldCall {
  const Api* api;
  std::shared_ptr<View*> view;
  uint64_t menu;                    // which of the view's edit menus
  std::vector<GtkWidget*> items;    // the menu's, alive as long as the menu
  double zoom;                      // the view's
  std::optional<GdkPoint> pointer;  // where the button was pressed (none: asked by key)
  GdkEvent* trigger;  // a copy of the button's or key's event (null: none), for the menu's grab
};

void View::connect_popups() {
  g_signal_connect(webview_, "context-menu", callback(&on_context_menu), this);
}

gboolean View::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event,
                               WebKitHitTestResult* hit, gpointer data) {
  View& self = *static_cast<View*>(data);
  const Api& api = self.api_;
  EventScope scope(self);
  self.drop_edit_menu();
  if (!scope.live() || self.widgets_gone_ || !api.webkit_hit_test_result_context_is_editable(hit)) {
    return TRUE;
  }
  const double zoom = api.webkit_web_view_get_zoom_level(as_webview(self.webview_));
  GtkWidget* edit = api.gtk_menu_new();
  g_object_ref_sink(edit);
  // No room for check marks, which none of its items has: GTK would size it by the theme's
  // check mark, whatever the menu's zoom.
  api.gtk_menu_set_reserve_toggle_size(reinterpret_cast<GtkMenu*>(edit), FALSE);
  std::vector<GtkWidget*> items;
  for (const EditItem& entry : kEditItems) {
    const std::optional<bool> enabled = offered(api, menu, entry.action);
    if (!enabled) continue;
    GtkWidget* item = api.gtk_menu_item_new_with_mnemonic(entry.label);
    api.gtk_widget_set_sensitive(item, *enabled);
    g_object_set_data(G_OBJECT(item), kCommandKey, const_cast<char*>(entry.command));
    g_signal_connect(item, "activate", callback(&on_edit_item), &self);
    api.gtk_menu_shell_append(reinterpret_cast<GtkMenuShell*>(edit), item);
    items.push_back(item);
  }
  if (items.empty()) {
    g_object_unref(edit);
    return TRUE;
  }
  self.edit_menu_ = edit;
  auto call =
      std::make_unique<FieldCall>(FieldCall{&api, self.probe_target_, ++self.edit_menus_made_,
                                            std::move(items), zoom, std::nullopt, nullptr});
  std::string probe = kFieldProbe;
  gdouble x = 0;
  gdouble y = 0;
  if (event != nullptr && event->type == GDK_BUTTON_PRESS &&
      api.gdk_event_get_coords(event, &x, &y)) {
    // At the pointer, once the page has said at which scale it draws the field there.
    call->pointer = GdkPoint{static_cast<int>(x), static_cast<int>(y)};
    call->trigger = api.gdk_event_copy(event);
    probe += fmt::format("{}{:.2f}, {:.2f}))", kFieldAt, x / zoom, y / zoom);
  } else {
    // Asked for from the keyboard: below the focused field, once the page has said where it
    // is. WebKit may hand over no key event (it asks through GTK's popup-menu signal): the
    // menu's grab is then taken as of the last key pressed, the one that asked.
    const GdkEvent* key = event != nullptr && event->type == GDK_KEY_PRESS ? event : nullptr;
    for (auto at = self.recent_keys_.rbegin(); key == nullptr && at != self.recent_keys_.rend();
         ++at) {
      if (at->event->type == GDK_KEY_PRESS) key = at->event;
    }
    call->trigger = key != nullptr ? api.gdk_event_copy(key) : nullptr;
    probe += kFocusedField;
    probe += ")";
  }
  api.webkit_web_view_evaluate_javascript(as_webview(self.webview_), probe.c_str(), -1, kPopupWorld,
                                          nullptr, nullptr, &on_field_located, call.release());
  return TRUE;
}

void View::on_field_located(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FieldCall> call(static_cast<FieldCall*>(data));
  const Api& api = *call->api;
  std::unique_ptr<GdkEvent, void (*)(GdkEvent*)> trigger(call->trigger, api.gdk_event_free);
  GError* error = nullptr;
  JSCValue* value = api.webkit_web_view_evaluate_javascript_finish(
      reinterpret_cast<WebKitWebView*>(source), result, &error);
  double field[5] = {};  // x, y, width, height, scale
  bool found = false;
  if (value != nullptr && api.jsc_value_is_string(value)) {
    char* text = api.jsc_value_to_string(value);
    found = text != nullptr && std::sscanf(text, "%lf %lf %lf %lf %lf", &field[0], &field[1],
                                           &field[2], &field[3], &field[4]) == 5;
    g_free(text);
  }
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  View* view = *call->view;
  if (view == nullptr || view->edit_menu_ == nullptr || view->edit_menus_made_ != call->menu) {
    return;  // closed, or dropped with its view's hiding, its page or a newer menu
  }
  EventScope scope(*view);
  if (!found && !call->pointer) {
    view->drop_edit_menu();
    return;
  }
  // The menu is drawn as the page draws the field, at the view's zoom times the page's scale
  // there; where the page could not tell (the button was pressed over no element of it), at the
  // zoom alone.
  const double scale = found && std::isfinite(field[4]) && field[4] > 0 ? field[4] : 1;
  const double zoom = call->zoom * scale;
  if (zoom != 1) zoom_menu(api, view->edit_menu_, call->items, zoom);
  if (call->pointer) {
    view->show_edit_menu(*call->pointer, trigger.get());
    return;
  }
  view->show_edit_menu(GdkPoint{static_cast<int>(field[0] * call->zoom),
                                static_cast<int>((field[1] + field[3]) * call->zoom)},
                       trigger.get());
  // As in the toolkit's own fields, the keyboard starts on the first item.
  if (view->edit_menu_ != nullptr) {
    api.gtk_menu_shell_select_first(reinterpret_cast<GtkMenuShell*>(view->edit_menu_), FALSE);
  }
}

void View::show_edit_menu(GdkPoint at, const GdkEvent* trigger) {
  GtkWidget* edit = edit_menu_;
  // Shown (its window is not, until it pops up), the menu tells its size: the room its window
  // takes on the screen, its borders included.
  api_.gtk_widget_show_all(edit);
  api_.gtk_widget_show(edit);
  GtkRequisition size{};
  api_.gtk_widget_get_preferred_size(edit, nullptr, &size);
  const int width = api_.gtk_widget_get_allocated_width(webview_);
  const int height = api_.gtk_widget_get_allocated_height(webview_);
  if (size.width > width || size.height > height) {
    ZLOG_DEBUG(kLogTarget, "view {}: the edit menu ({}x{}) does not fit into the view ({}x{})", id_,
               size.width, size.height, width, height);
    drop_edit_menu();
    return;
  }
  // Moved left and up as far as it takes to stay inside the view, and not flipped or slid by
  // GTK, which would only keep it on the screen.
  const GdkRectangle rect{std::clamp(at.x, 0, width - size.width),
                          std::clamp(at.y, 0, height - size.height), 1, 1};
  g_object_set(edit, "anchor-hints", static_cast<GdkAnchorHints>(0), nullptr);
  api_.gtk_menu_popup_at_rect(reinterpret_cast<GtkMenu*>(edit),
                              api_.gtk_widget_get_window(webview_), &rect, GDK_GRAVITY_NORTH_WEST,
                              GDK_GRAVITY_NORTH_WEST, trigger);
}

void View::on_edit_item(GtkWidget* item, gpointer data) {
  View& self = *static_cast<View*>(data);
  const auto* command = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kCommandKey));
  if (self.closed_ || self.webview_ == nullptr || command == nullptr) return;
  self.api_.webkit_web_view_execute_editing_command(as_webview(self.webview_), command);
}

void View::drop_edit_menu() {
  if (edit_menu_ == nullptr) return;
  without_x_errors(platform_, [&] { api_.gtk_widget_destroy(edit_menu_); });
  g_object_unref(std::exchange(edit_menu_, nullptr));
}

void View::close_popups() {
  const HidingOrClosing hiding;
  drop_edit_menu();
  if (webview_ == nullptr || widgets_gone_) return;
  // WebKit's list of a select is a window attached to the web view that closes on Escape as the
  // user would close it, leaving the select as it was.
  GList* windows = api_.gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr; at = at->next) g_object_ref(at->data);
  for (GList* at = windows; at != nullptr; at = at->next) {
    auto* window = static_cast<GtkWidget*>(at->data);
    if (window != window_ && api_.gtk_widget_get_mapped(window) &&
        api_.gtk_window_get_attached_to(as_window(window)) == webview_) {
      press_escape(window);
    }
  }
  g_list_free_full(windows, g_object_unref);
}

void View::press_escape(GtkWidget* window) {
  GdkEvent* escape = api_.gdk_event_new(GDK_KEY_PRESS);
  escape->key.window = static_cast<GdkWindow*>(g_object_ref(api_.gtk_widget_get_window(window)));
  escape->key.send_event = TRUE;
  escape->key.time = GDK_CURRENT_TIME;
  escape->key.keyval = GDK_KEY_Escape;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (api_.gdk_keymap_get_entries_for_keyval(api_.gdk_keymap_get_for_display(platform_.display),
                                             GDK_KEY_Escape, &keys, &count) &&
      count > 0) {
    escape->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  api_.gdk_event_set_device(
      escape, api_.gdk_seat_get_keyboard(api_.gdk_display_get_default_seat(platform_.display)));
  without_x_errors(platform_, [&] { api_.gtk_widget_event(window, escape); });
  api_.gdk_event_free(escape);
}

}  // namespace sylk_webkitgtk
