// Brimlet Pro's plug-in factory: one plug-in, and the assembly of one instance (device
// runtime, Brimlet device, device-to-plug-in adapter). Process-wide, no data; the adapter
// calls it on the host's main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "zorv_clap_adapter/interface/factory.h"

namespace brimlet_plugin {

inline constexpr std::string_view kFactoryLogTarget = "brimlet_pro_plugin::factory";

class BrimletPluginFactory final : public zorv_clap_adapter::PluginFactory {
 public:
  constexpr BrimletPluginFactory() = default;

  uint32_t plugin_count() const override { return 1; }
  // The Brimlet Pro descriptor for index 0, none for any other index.
  std::optional<zorv_clap_adapter::PluginDescriptor> plugin_descriptor(
      uint32_t index) const override;
  // None, without a log line, for any id but exactly "com.quor-vane.brimlet-pro"; none with
  // an error line when the instance cannot be assembled.
  std::unique_ptr<zorv_clap_adapter::PluginInstance> create_plugin(
      std::string_view plugin_id, zorv_clap_adapter::PluginHost host) override;
};

// The process-wide factory.
BrimletPluginFactory& brimlet_plugin_factory();

}  // namespace brimlet_plugin
