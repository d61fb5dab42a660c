// GTK's main context (GLib's global default, where GDK's X events and WebKitGTK's own sources
// live) turned from a source on the run loop's context, while web views live in the host's
// process: whatever turns the run loop (a host's timer or descriptor callback, on_main_thread,
// a test's loop) turns GTK as well, and the run loop's context waits on GTK's descriptors.
// On a thread that is already inside a turn of GTK's context (a host that runs GLib's default
// loop itself: a GTK host, Qt's GLib dispatcher) the host's loop turns GTK, and the source
// stands aside, so that none of the host's own sources runs inside our callbacks. Each turn
// runs a bounded amount. Only views in the host's own process need it. Main thread.
#pragma once

typedef struct _GSource GSource;

namespace sylk_webkitgtk {

class GtkLoopSource {
 public:
  // Attached to the calling thread's run-loop context until destroyed.
  GtkLoopSource();
  ~GtkLoopSource();
  GtkLoopSource(const GtkLoopSource&) = delete;
  GtkLoopSource& operator=(const GtkLoopSource&) = delete;

 private:
  GSource* source_;
};

}  // namespace sylk_webkitgtk
