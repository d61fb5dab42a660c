// How long the instance keeps sounding after silent input, in samples. Any thread.
#pragma once

#include <cstdint>

namespace zorv_clap_adapter {

class PluginTailExtension {
 public:
  virtual ~PluginTailExtension() = default;
  virtual uint32_t tail_frames() const = 0;
};

}  // namespace zorv_clap_adapter
