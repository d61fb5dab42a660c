#include "zorv_core_device/restored_params.h"

#include <algorithm>
#include <cmath>

namespace zorv_core_device {

void confine_restored_params(std::map<uint32_t, double>& params,
                             std::span<const core_device_interface::DeviceParamInfo> infos) {
  for (auto& [id, value] : params) {
    if (std::isnan(value)) {
      const auto info = std::find_if(infos.begin(), infos.end(),
                                     [id = id](const auto& i) { return i.id == id; });
      value = info != infos.end() ? info->default_value : 0.0;
    }
    value = std::clamp(value, 0.0, 1.0);
  }
}

}  // namespace zorv_core_device
