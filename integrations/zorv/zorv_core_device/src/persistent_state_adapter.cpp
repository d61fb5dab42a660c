#include "zorv_core_device/persistent_state_adapter.h"

#include "zorv_core_device/plugin_error_mapping.h"
#include "zorv_core_device/restored_params.h"
#include "zorv_core_device/state_envelope.h"

namespace zorv_core_device {

using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::PluginResult;
using zorv_clap_adapter::PluginStatus;
using zorv_clap_adapter::SavedState;

PersistentStateAdapter::PersistentStateAdapter(
    std::shared_ptr<DeviceMutex> device,
    std::shared_ptr<core_device_interface::OwnerInterface> owner)
    : device_(std::move(device)), owner_(std::move(owner)) {}

PluginResult<SavedState> PersistentStateAdapter::save_state() {
  auto state = owner_->save_state();
  if (!state.ok()) return base::err(plugin_error_from(state.error()));
  return SavedState{encode_state_envelope(*state), {}};
}

PluginStatus PersistentStateAdapter::restore_state(const std::vector<uint8_t>& bytes) {
  auto decoded = decode_state_envelope(bytes);
  if (!decoded.ok()) return base::err(PluginError::invalid_state());
  core_device_interface::DevicePersistentState state = std::move(decoded).value();

  auto infos = owner_->list_param_info();
  if (!infos.ok()) return base::err(plugin_error_from(infos.error()));
  confine_restored_params(state.params, *infos);

  DeviceGuard device = lock_device(*device_);
  auto loaded = (*device)->load_state(std::move(state));
  if (!loaded.ok()) return base::err(plugin_error_from(loaded.error()));
  return base::Unit{};
}

}  // namespace zorv_core_device
