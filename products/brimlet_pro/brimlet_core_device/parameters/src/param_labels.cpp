#include "parameters/param_labels.h"

#include "parameters/param_text.h"

namespace brimlet_core_device::parameters {

std::vector<ParamValueLabel> describe_param_values(const std::vector<ParamValueEntry>& entries) {
  std::vector<ParamValueLabel> labels;
  labels.reserve(entries.size());
  for (const ParamValueEntry& e : entries) {
    labels.push_back(ParamValueLabel{std::string(param_name(e.row)),
                                     format_param_value(e.row, e.normalized), e.normalized,
                                     e.flag});
  }
  return labels;
}

}  // namespace brimlet_core_device::parameters
