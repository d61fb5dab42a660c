// The VST3 host's callback interface that a component uses to make the host re-read it.
// Hosts expect its calls on their main (UI) thread.
#pragma once

#include "vst3_wrapper_kit/vst3_types.h"

namespace vst3_wrapper_kit {

class IComponentHandler {
 public:
  virtual ~IComponentHandler() = default;
  // Asks the host to re-read what `flags` (RestartFlags) name; the host may deactivate and
  // reactivate the component to do so.
  virtual tresult restartComponent(int32_t flags) = 0;
};

}  // namespace vst3_wrapper_kit
