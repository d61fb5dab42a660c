#include "zorv_core_device/param_scale_table.h"

namespace zorv_core_device {

ParamScaleTable::ParamScaleTable(std::span<const core_device_interface::DeviceParamInfo> params) {
  for (const auto& info : params) {
    const double scale = core_device_interface::host_scale(info.kind);
    if (scale > 0.0) {
      scales_[info.id] = scale;
    } else {
      scales_.erase(info.id);
    }
  }
}

}  // namespace zorv_core_device
