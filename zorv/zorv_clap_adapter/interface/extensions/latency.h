// The instance's latency in samples. Shared; any thread.
#pragma once

#include <cstdint>

namespace zorv_clap_adapter {

class PluginLatencyExtension {
 public:
  virtual ~PluginLatencyExtension() = default;
  virtual uint32_t latency_frames() const = 0;
};

}  // namespace zorv_clap_adapter
