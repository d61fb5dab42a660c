// Labelled parameter values for the editor's preset summaries. Allocating; main thread and
// editor threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parameters/parameter_table.h"

namespace brimlet_core_device::parameters {

struct ParamValueLabel {
  std::string name;
  std::string display_text;
  double normalized = 0.0;
  // Carried through unchanged from the request.
  uint8_t flag = 0;
};

struct ParamValueEntry {
  BrimletParamId row;
  uint8_t flag = 0;
  double normalized = 0.0;
};

// One label per entry, in the same order.
std::vector<ParamValueLabel> describe_param_values(const std::vector<ParamValueEntry>& entries);

}  // namespace brimlet_core_device::parameters
