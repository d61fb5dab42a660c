// Which GLib main context holds a thread's common modes: the context pushed as the thread's
// default, else none (the thread's run loop then makes a context of its own). Never the
// global default context, not even on the host's main thread: that one is the host's (a GTK
// or Qt host turns it), and turning it from our callbacks would run the host's own sources
// inside them.
#pragma once

#include <glib.h>

#include "core_foundation/run_loop.h"

namespace core_foundation::detail {

// A new reference, or null when the calling thread has pushed no context of its own.
GMainContext* ref_shared_common_context();

// The context of a run loop's common modes (borrowed: it lives as long as the run loop).
GMainContext* common_context_of(CFRunLoopRef rl);

}  // namespace core_foundation::detail
