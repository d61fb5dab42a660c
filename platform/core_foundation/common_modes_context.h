// The GLib main context behind the calling thread's run loop's common modes: a context of the
// run loop's own (never GLib's global default). A library built on GLib attaches a source
// here when it must run whenever those modes turn, whoever turns them. Borrowed: it lives as
// long as the thread's run loop. The thread whose run loop it is.
#pragma once

typedef struct _GMainContext GMainContext;

namespace core_foundation {

GMainContext* common_modes_context();

}  // namespace core_foundation
