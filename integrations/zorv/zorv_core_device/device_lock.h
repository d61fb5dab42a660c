// The instance's device behind its one lock, shared by the plug-in adapter, the state
// adapter and the port-configuration adapter. Lock order: the render-mode lock
// (render_mode_state.h) before this one, and never taken while this one is held. Main
// thread; never taken on the audio thread.
#pragma once

#include <memory>

#include "base/poison_mutex.h"
#include "core_device_interface/sync_device.h"

namespace zorv_core_device {

using DeviceMutex = base::PoisonMutex<std::unique_ptr<core_device_interface::Device>>;
using DeviceGuard = base::PoisonGuard<std::unique_ptr<core_device_interface::Device>>;

// Holds the device lock; stops the process when a previous holder failed inside it, since
// the device may then be half-changed.
DeviceGuard lock_device(DeviceMutex& mutex);

}  // namespace zorv_core_device
