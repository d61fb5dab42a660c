// Parameter values read back from a project are confined to what a device accepts before
// the device sees them: a damaged or foreign project may hold NaN, infinities or values
// outside 0..1, and the envelope keeps whatever bits it stored. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "core_device_interface/records.h"

namespace zorv_core_device {

// Clamps every value into 0..1 and replaces NaN with the parameter's default (0 for an id
// the device does not list, which the device itself then judges).
void confine_restored_params(std::map<uint32_t, double>& params,
                             std::span<const core_device_interface::DeviceParamInfo> infos);

}  // namespace zorv_core_device
