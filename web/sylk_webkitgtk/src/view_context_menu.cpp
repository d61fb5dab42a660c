// What the page's right button opens. The editor is no web browser: WebKit's own menu (Back,
// Forward, Stop, Reload, and Reload would start the editor's page over) is never shown. In a
// text field the user still expects to cut, copy, paste and select all: those of WebKit's items
// that it offers there come in a menu of our own, placed inside the view, because the view is a
// part of the host's window and a menu hanging past its edge would lie over the host's own
// controls. Where the menu does not fit into the view, there is none.
#include <algorithm>
#include <optional>
#include <utility>

#include "sylk_webkitgtk/src/popup.h"
#include "sylk_webkitgtk/src/view.h"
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

// Whether WebKit's menu offers `action`, and if so whether it is enabled there (nothing to cut
// without a selection, nothing to paste without text on the clipboard).
std::optional<bool> offered(const Api& api, WebKitContextMenu* menu, WebKitContextMenuAction action) {
  for (GList* at = api.webkit_context_menu_get_items(menu); at != nullptr; at = at->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(at->data);
    if (api.webkit_context_menu_item_get_stock_action(item) != action) continue;
    GAction* gaction = api.webkit_context_menu_item_get_gaction(item);
    return gaction == nullptr || g_action_get_enabled(gaction);
  }
  return std::nullopt;
}

}  // namespace

void View::connect_context_menu() {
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
  GtkWidget* edit = api.gtk_menu_new();
  g_object_ref_sink(edit);
  bool any = false;
  for (const EditItem& entry : kEditItems) {
    const std::optional<bool> enabled = offered(api, menu, entry.action);
    if (!enabled) continue;
    GtkWidget* item = api.gtk_menu_item_new_with_mnemonic(entry.label);
    api.gtk_widget_set_sensitive(item, *enabled);
    g_object_set_data(G_OBJECT(item), kCommandKey, const_cast<char*>(entry.command));
    g_signal_connect(item, "activate", callback(&on_edit_item), &self);
    api.gtk_menu_shell_append(reinterpret_cast<GtkMenuShell*>(edit), item);
    any = true;
  }
  if (!any) {
    g_object_unref(edit);
    return TRUE;
  }
  self.edit_menu_ = edit;
  api.gtk_widget_show_all(edit);
  GtkRequisition size{};
  api.gtk_widget_get_preferred_size(edit, nullptr, &size);
  const int width = api.gtk_widget_get_allocated_width(self.webview_);
  const int height = api.gtk_widget_get_allocated_height(self.webview_);
  gdouble x = 0;
  gdouble y = 0;
  if (size.width > width || size.height > height || !api.gdk_event_get_coords(event, &x, &y)) {
    ZLOG_DEBUG(kLogTarget, "view {}: the edit menu ({}x{}) does not fit into the view ({}x{})",
               self.id_, size.width, size.height, width, height);
    self.drop_edit_menu();
    return TRUE;
  }
  // At the pointer, moved left and up as far as it takes to stay inside the view, and not
  // flipped or slid by GTK, which would only keep it on the screen.
  const GdkRectangle at{std::min(static_cast<int>(x), width - size.width),
                        std::min(static_cast<int>(y), height - size.height), 1, 1};
  g_object_set(edit, "anchor-hints", static_cast<GdkAnchorHints>(0), nullptr);
  api.gtk_menu_popup_at_rect(reinterpret_cast<GtkMenu*>(edit),
                             api.gtk_widget_get_window(self.webview_), &at,
                             GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
  return TRUE;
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

}  // namespace sylk_webkitgtk
