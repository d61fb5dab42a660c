// How the ten parameters are described to the host through the device framework. Allocating;
// main thread (the device builds the list once at construction).
#pragma once

#include <vector>

#include "core_device_interface/records.h"
#include "parameters/parameter_table.h"

namespace brimlet_core_device::parameters {

// Decibel, percent and bipolar rows are continuous numbers; toggles are the choice "Off"/"On".
// Bypass is the host's bypass parameter, every other row an ordinary automatable one.
core_device_interface::DeviceParamInfo param_info(BrimletParamId row);

// The ten descriptions in host-id order.
std::vector<core_device_interface::DeviceParamInfo> list_param_infos();

}  // namespace brimlet_core_device::parameters
