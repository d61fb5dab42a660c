// Realtime or offline rendering. Main thread.
#pragma once

#include <cstdint>

#include "zorv_clap_adapter/interface/error.h"

namespace zorv_clap_adapter {

enum class RenderMode : uint8_t { Realtime, Offline };

class PluginRenderExtension {
 public:
  virtual ~PluginRenderExtension() = default;
  virtual bool has_hard_realtime_requirement() const = 0;
  virtual PluginStatus set_render_mode(RenderMode mode) = 0;
};

}  // namespace zorv_clap_adapter
