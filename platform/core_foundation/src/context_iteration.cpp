#include "core_foundation/src/context_iteration.h"

namespace core_foundation::detail {

bool iterate_context(GMainContext* context, int max_wait_ms, std::vector<GPollFD>& fds,
                     int* next_wait_ms) {
  gint max_priority = G_MAXINT;
  g_main_context_prepare(context, &max_priority);
  if (fds.size() < 8) fds.resize(8);
  gint timeout = -1;
  gint count = 0;
  // Every priority is queried, not only those up to the highest ready source: the list
  // then names all descriptors the context watches, which a host must be told of.
  for (;;) {
    count = g_main_context_query(context, G_MAXINT, &timeout, fds.data(),
                                 static_cast<gint>(fds.size()));
    if (count <= static_cast<gint>(fds.size())) break;
    fds.resize(static_cast<size_t>(count));
  }
  fds.resize(static_cast<size_t>(count));
  if (next_wait_ms != nullptr) *next_wait_ms = timeout;
  if (timeout < 0 || timeout > max_wait_ms) timeout = max_wait_ms;
  GPollFunc poll = g_main_context_get_poll_func(context);
  poll(fds.data(), static_cast<guint>(count), timeout);
  if (!g_main_context_check(context, max_priority, fds.data(), count)) return false;
  g_main_context_dispatch(context);
  return true;
}

}  // namespace core_foundation::detail
