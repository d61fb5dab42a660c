// The product's plug-in factory: what plug-ins it offers and how an instance is made.
// Process-wide; the adapter calls it on the host's main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "zorv_clap_adapter/descriptor.h"
#include "zorv_clap_adapter/interface/host.h"

namespace zorv_clap_adapter {

class PluginInstance;

class PluginFactory {
 public:
  virtual uint32_t plugin_count() const = 0;
  // Index 0 to count-1; none for a gap or any other index. Read once by the adapter.
  virtual std::optional<PluginDescriptor> plugin_descriptor(uint32_t index) const = 0;
  // The id was already matched against the descriptors. None means the product refuses.
  virtual std::unique_ptr<PluginInstance> create_plugin(std::string_view plugin_id,
                                                        PluginHost host) = 0;

 protected:
  ~PluginFactory() = default;
};

}  // namespace zorv_clap_adapter
