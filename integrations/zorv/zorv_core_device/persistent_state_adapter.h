// Saves and restores an instance's state for the host as the state envelope. Main thread
// (the host's state extension thread).
#pragma once

#include <memory>

#include "core_device_interface/sync_device.h"
#include "zorv_clap_adapter/interface/extensions/state.h"
#include "zorv_core_device/device_lock.h"

namespace zorv_core_device {

class PersistentStateAdapter final : public zorv_clap_adapter::PluginStateExtension {
 public:
  PersistentStateAdapter(std::shared_ptr<DeviceMutex> device,
                         std::shared_ptr<core_device_interface::OwnerInterface> owner);

  // The envelope of the device's state; asks the owner interface without the device lock.
  zorv_clap_adapter::PluginResult<zorv_clap_adapter::SavedState> save_state() override;

  // Unreadable bytes are an invalid state and leave the device untouched. Restored values
  // are confined to 0..1 (NaN gives the parameter's default) before the device loads them;
  // the device lock is held only around the load.
  zorv_clap_adapter::PluginStatus restore_state(const std::vector<uint8_t>& bytes) override;

 private:
  std::shared_ptr<DeviceMutex> device_;
  std::shared_ptr<core_device_interface::OwnerInterface> owner_;
};

}  // namespace zorv_core_device
