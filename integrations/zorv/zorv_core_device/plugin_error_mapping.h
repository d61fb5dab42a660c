// How device errors reach the plug-in interfaces: an invalid argument stays recognisable as
// an invalid parameter; anything else from a full error becomes one fixed text, so that no
// device detail leaks to the host, while a realtime error keeps its own static text.
#pragma once

#include "pelvar_error/pelvar_error.h"
#include "zorv_clap_adapter/interface/error.h"

namespace zorv_core_device {

inline constexpr const char* kCoreDeviceOperationFailed = "core device operation failed";

zorv_clap_adapter::PluginError plugin_error_from(const pelvar_error::PelvarError& error);
zorv_clap_adapter::PluginError plugin_error_from(const pelvar_error::RealtimeError& error);

}  // namespace zorv_core_device
