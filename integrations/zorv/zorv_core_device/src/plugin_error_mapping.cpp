#include "zorv_core_device/plugin_error_mapping.h"

#include <string>

namespace zorv_core_device {

using pelvar_error::StatusCode;
using zorv_clap_adapter::PluginError;

PluginError plugin_error_from(const pelvar_error::PelvarError& error) {
  if (error.code() == StatusCode::InvalidArgument) return PluginError::invalid_parameter();
  return PluginError::static_message(kCoreDeviceOperationFailed);
}

PluginError plugin_error_from(const pelvar_error::RealtimeError& error) {
  if (error.code() == StatusCode::InvalidArgument) return PluginError::invalid_parameter();
  // Realtime messages are fixed texts, so the audio thread answers without allocating.
  return PluginError::static_message(error.message());
}

}  // namespace zorv_core_device
