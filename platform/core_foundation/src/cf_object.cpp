#include "core_foundation/cf_string.h"
#include "core_foundation/src/cf_object.h"

using core_foundation::detail::CfObject;

extern "C" {

CFTypeRef CFRetain(CFTypeRef object) {
  static_cast<CfObject*>(const_cast<void*>(object))->references.fetch_add(1, std::memory_order_relaxed);
  return object;
}

void CFRelease(CFTypeRef object) {
  auto* o = static_cast<CfObject*>(const_cast<void*>(object));
  if (o->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete o;
}

}  // extern "C"
