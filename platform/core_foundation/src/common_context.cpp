#include "core_foundation/src/common_context.h"

namespace core_foundation::detail {

GMainContext* ref_shared_common_context() {
  if (GMainContext* pushed = g_main_context_get_thread_default()) {
    return g_main_context_ref(pushed);
  }
  return nullptr;
}

}  // namespace core_foundation::detail
