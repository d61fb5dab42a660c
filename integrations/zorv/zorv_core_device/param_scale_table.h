// The factor between a parameter's normalised value and the value the host sees, per
// parameter id. Built once when the plug-in adapter is made, then only read, from any thread
// (the audio thread included: a lookup neither allocates nor locks).
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>

#include "core_device_interface/records.h"

namespace zorv_core_device {

class ParamScaleTable {
 public:
  ParamScaleTable() = default;
  // Entries only for scales above 0; a later parameter with the same id replaces an earlier.
  explicit ParamScaleTable(std::span<const core_device_interface::DeviceParamInfo> params);

  // 1 for an id without an entry.
  double scale(uint32_t param_id) const {
    const auto it = scales_.find(param_id);
    return it == scales_.end() ? 1.0 : it->second;
  }
  bool contains(uint32_t param_id) const { return scales_.contains(param_id); }

 private:
  std::unordered_map<uint32_t, double> scales_;
};

}  // namespace zorv_core_device
