#include "parameters/param_info.h"

#include "parameters/param_text.h"

namespace brimlet_core_device::parameters {

namespace cdi = core_device_interface;

cdi::DeviceParamInfo param_info(BrimletParamId row) {
  const ParameterDefinition& def = definition(row);
  cdi::DeviceParamInfo info;
  info.id = def.host_id;
  info.name = std::string(def.name);
  info.default_value = default_normalized(row);
  info.default_value_text = format_param_value(row, info.default_value);
  cdi::ParamKind kind = cdi::NumericParam{};
  info.automation = cdi::ParamAutomation::Automatable;
  if (const auto* toggle = std::get_if<ToggleKind>(&def.kind)) {
    kind = cdi::ChoiceParam{{"Off", "On"}};
    if (toggle->bypass) info.automation = cdi::ParamAutomation::Bypass;
  }
  info.kind = std::move(kind);
  return info;
}

std::vector<cdi::DeviceParamInfo> list_param_infos() {
  std::vector<cdi::DeviceParamInfo> infos;
  infos.reserve(kParamCount);
  for (BrimletParamId row : kRowsByHostId) infos.push_back(param_info(row));
  return infos;
}

}  // namespace brimlet_core_device::parameters
