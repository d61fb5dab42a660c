// One pass over a GLib main context by hand (prepare, query, poll, check, dispatch), so
// that the wait can be bounded and the watched descriptors can be read. The caller has
// acquired the context. One thread.
#pragma once

#include <glib.h>

#include <vector>

namespace core_foundation::detail {

// Waits at most `max_wait_ms` (0: not at all) for something to become ready, then
// dispatches what is ready. `fds` is reused storage and afterwards holds every descriptor
// the context watches, of all priorities, with what the poll saw; `next_wait_ms`, when given,
// what the context asked to wait before this pass's poll (-1: no limit, 0: something was
// ready). True when a dispatch ran.
bool iterate_context(GMainContext* context, int max_wait_ms, std::vector<GPollFD>& fds,
                     int* next_wait_ms = nullptr);

}  // namespace core_foundation::detail
