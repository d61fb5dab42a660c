#include "zorv_core_device/device_lock.h"

#include "base/fatal.h"
#include "zorv_core_device/render_mode_state.h"

namespace zorv_core_device {

DeviceGuard lock_device(DeviceMutex& mutex) {
  DeviceGuard guard = mutex.lock();
  if (mutex.is_poisoned()) base::fatal("CoreDevice mutex poisoned");
  return guard;
}

base::PoisonGuard<RenderModeRecord> lock_render_mode(RenderModeState& state) {
  auto guard = state.lock();
  if (state.is_poisoned()) base::fatal("render mode state mutex poisoned");
  return guard;
}

}  // namespace zorv_core_device
