// Brimlet Pro's plug-in entry: the one static object the bundle's CLAP entry calls, its log
// configuration and the process-wide factory. The entry functions run on the host's main
// thread in practice; nothing here holds state of its own.
#pragma once

#include <optional>
#include <string>

#include "zorv_clap_adapter/interface/entry.h"

namespace brimlet_plugin {

// Standard log location (ZORV_LOG_DIR, else the user's XDG state folder) under "Brimlet Pro";
// the development log folder beside the plug-in sources rides along for the product.
const zorv_clap_adapter::PluginLogConfig& brimlet_log_config();

class BrimletPluginEntry final : public zorv_clap_adapter::PluginEntry {
 public:
  constexpr BrimletPluginEntry() = default;

  const zorv_clap_adapter::PluginLogConfig* log_config() const override;
  // The path is not used.
  zorv_clap_adapter::PluginStatus init(const std::optional<std::string>& plugin_path) override;
  // Nothing of the editor may outlive the plug-in's last use, even where a host never turned
  // the loop that would have removed it; device jobs still running are waited for a bound, and
  // those that outlive it are reported.
  zorv_clap_adapter::EntryDeinitOutcome deinit() override;
  void attach_main_thread() override;
  void detach_main_thread() override;
  // Always present.
  zorv_clap_adapter::PluginFactory* plugin_factory() override;
};

}  // namespace brimlet_plugin
