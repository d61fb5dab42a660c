#include "core_foundation/src/common_context.h"

#include "base/main_thread.h"

namespace core_foundation::detail {

GMainContext* ref_shared_common_context() {
  if (GMainContext* pushed = g_main_context_get_thread_default()) {
    return g_main_context_ref(pushed);
  }
  if (base::is_main_thread()) return g_main_context_ref(g_main_context_default());
  return nullptr;
}

}  // namespace core_foundation::detail
