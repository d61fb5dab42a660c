// Files dragged over a web view. GTK gives a drop target a drag's data only when the target
// asks for it, and WebKit asks for it on its own, so the view holds the drag back from the
// engine until the URI list it asked for has arrived and the host has seen the paths: the host
// answers first, and only a drag the host leaves alone reaches the engine.
#include <exception>

#include "sylk_webkitgtk/src/popup.h"
#include "sylk_webkitgtk/src/view.h"
#include "zorv_log/log.h"

namespace sylk_webkitgtk {
namespace {

constexpr const char* kLogTarget = "sylk_webkitgtk::view";
constexpr const char* kUriList = "text/uri-list";

// The local paths of the file URIs in `uris` (null-terminated); other URIs name no file here.
std::vector<std::string> file_paths(gchar** uris) {
  std::vector<std::string> paths;
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path == nullptr) continue;
    paths.emplace_back(path);
    g_free(path);
  }
  return paths;
}

}  // namespace

void View::connect_drag_signals() {
  g_signal_connect(webview_, "drag-motion", callback(&on_drag_motion), this);
  g_signal_connect(webview_, "drag-data-received", callback(&on_drag_data), this);
  g_signal_connect(webview_, "drag-drop", callback(&on_drag_drop), this);
  g_signal_connect(webview_, "drag-leave", callback(&on_drag_leave), this);
}

sylk::DragAnswer View::report_drag(sylk::FileDragEvent::Kind kind) {
  sylk::DragInput input{.kind = kind, .x = drag_.x, .y = drag_.y};
  if (kind == sylk::FileDragEvent::Kind::Entered || kind == sylk::FileDragEvent::Kind::Dropped) {
    input.paths = drag_.paths;
  }
  try {
    return events_->file_drag(input);
  } catch (const std::exception& e) {
    ZLOG_ERROR(kLogTarget, "a file drag failed: {}", e.what());
    return sylk::DragAnswer::LeaveToEngine;
  }
}

void View::end_drag() {
  if (drag_left_source_ != 0) g_source_remove(drag_left_source_);
  drag_left_source_ = 0;
  if (drag_.context != nullptr) g_object_unref(drag_.context);
  drag_ = Drag{};
}

gboolean View::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                              guint time, gpointer data) {
  View& self = *static_cast<View*>(data);
  if (self.drag_.replaying) return FALSE;
  EventScope scope(self);
  if (context != self.drag_.context) {
    // A new drag: the one before has left for good. Ask for the new one's files, and keep it
    // from the engine until they are here.
    if (self.drag_left_source_ != 0) {
      g_source_remove(self.drag_left_source_);
      on_drag_left(&self);
      if (!scope.live()) return FALSE;
    }
    self.end_drag();
    self.drag_.context = static_cast<GdkDragContext*>(g_object_ref(context));
    self.drag_.x = x;
    self.drag_.y = y;
    self.drag_.time = time;
    self.api_.gtk_drag_get_data(widget, context, self.api_.gdk_atom_intern_static_string(kUriList),
                                time);
    return TRUE;
  }
  self.drag_.x = x;
  self.drag_.y = y;
  self.drag_.time = time;
  if (!self.drag_.paths_known) return TRUE;  // answered once the paths are here
  if (self.drag_left_source_ != 0) {
    // Back over the view before the Left report went out: the same drag goes on.
    g_source_remove(self.drag_left_source_);
    self.drag_left_source_ = 0;
  }
  if (self.report_drag(sylk::FileDragEvent::Kind::Over) == sylk::DragAnswer::Handled) {
    self.api_.gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }
  if (!scope.live()) return TRUE;
  // The engine's answer; one the engine never saw begin has none, so the host's copy stands.
  if (self.drag_.host_owns) {
    self.api_.gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }
  return FALSE;
}

void View::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                        GtkSelectionData* selection, guint, guint, gpointer data) {
  View& self = *static_cast<View*>(data);
  if (context != self.drag_.context || self.drag_.paths_known ||
      self.api_.gtk_selection_data_get_target(selection) !=
          self.api_.gdk_atom_intern_static_string(kUriList)) {
    return;  // the engine's own request
  }
  // The view's request: the engine has not seen this drag and must not take the data for its own.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  EventScope scope(self);
  gchar** uris = self.api_.gtk_selection_data_get_uris(selection);
  self.drag_.paths = file_paths(uris);
  g_strfreev(uris);
  self.drag_.paths_known = true;
  const sylk::DragAnswer entered = self.report_drag(sylk::FileDragEvent::Kind::Entered);
  if (!scope.live()) return;
  self.drag_.host_owns = entered == sylk::DragAnswer::Handled;
  if (self.drag_.drop_waiting) {
    self.drop(self.drag_.time);
    return;
  }
  if (self.drag_.host_owns) {
    self.api_.gdk_drag_status(context, GDK_ACTION_COPY, self.drag_.time);
    return;
  }
  // The engine now sees the drag from the motion it was kept from, and answers it itself.
  gboolean ignored = FALSE;
  self.drag_.replaying = true;
  g_signal_emit_by_name(widget, "drag-motion", context, gint(self.drag_.x), gint(self.drag_.y),
                        self.drag_.time, &ignored);
  self.drag_.replaying = false;
}

gboolean View::on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                            gpointer data) {
  View& self = *static_cast<View*>(data);
  if (context != self.drag_.context) return FALSE;
  EventScope scope(self);
  // GTK reports a leave just before every drop: this is no leave.
  if (self.drag_left_source_ != 0) g_source_remove(self.drag_left_source_);
  self.drag_left_source_ = 0;
  self.drag_.x = x;
  self.drag_.y = y;
  self.drag_.time = time;
  if (!self.drag_.paths_known) {
    self.drag_.drop_waiting = true;  // dropped once the paths are here
    return TRUE;
  }
  const bool host_owns = self.drag_.host_owns;
  const sylk::DragAnswer dropped = self.report_drag(sylk::FileDragEvent::Kind::Dropped);
  if (!scope.live()) return TRUE;
  if (dropped == sylk::DragAnswer::Handled || host_owns) {
    // Consumed by the host, or a drag the engine never saw: the engine takes no part.
    self.api_.gtk_drag_finish(context, dropped == sylk::DragAnswer::Handled, FALSE, time);
    self.end_drag();
    return TRUE;
  }
  self.end_drag();
  return FALSE;  // the engine's drop
}

void View::drop(guint time) {
  GdkDragContext* context = static_cast<GdkDragContext*>(g_object_ref(drag_.context));
  EventScope scope(*this);
  const sylk::DragAnswer dropped = report_drag(sylk::FileDragEvent::Kind::Dropped);
  // The engine never saw this drag, so it cannot take the drop.
  api_.gtk_drag_finish(context, dropped == sylk::DragAnswer::Handled, FALSE, time);
  g_object_unref(context);
  if (scope.live()) end_drag();
}

void View::on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  View& self = *static_cast<View*>(data);
  if (context != self.drag_.context || self.drag_left_source_ != 0) return;
  // A drop may follow at once; the leave is reported only when none did.
  self.drag_left_source_ = g_idle_add(&on_drag_left, &self);
}

gboolean View::on_drag_left(gpointer data) {
  View& self = *static_cast<View*>(data);
  self.drag_left_source_ = 0;
  EventScope scope(self);
  const bool reported = self.drag_.paths_known;
  if (reported) self.report_drag(sylk::FileDragEvent::Kind::Left);
  if (scope.live()) self.end_drag();
  return G_SOURCE_REMOVE;
}

}  // namespace sylk_webkitgtk
