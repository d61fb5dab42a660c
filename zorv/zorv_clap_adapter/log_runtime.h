// How the entry reaches the process logger: configure it from the product's log
// configuration, hold one handle per live-instance period so that the log writer runs while
// instances live, and take it down again when the bundle's last user is gone. Function
// pointers, so that the entry state stays constant data.
#pragma once

#include <memory>

#include "zorv_clap_adapter/interface/entry.h"

namespace zorv_clap_adapter {

struct LogRuntimeHooks {
  // Installs the process logger; the runtime handle, or null when none could be installed.
  std::shared_ptr<void> (*configure_plugin)(const PluginLogConfig& config);
  // Counts one live instance on the runtime; releasing the handle undoes it. Null for a
  // null runtime.
  std::shared_ptr<void> (*retain_instance)(const std::shared_ptr<void>& runtime);
  // Uninstalls what configure_plugin installed and frees all it holds, once the runtime and
  // every instance handle are released; the next configure_plugin starts afresh.
  void (*uninstall)();
};

// The file logger of zorv_log.
extern const LogRuntimeHooks kFileLoggerHooks;

}  // namespace zorv_clap_adapter
