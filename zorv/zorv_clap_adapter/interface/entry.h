// The product's entry as the CLAP adapter sees it: one static object per process, called
// from the CLAP entry functions (the host's main thread in practice).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "zorv_clap_adapter/interface/error.h"
#include "zorv_log/plugin_log_config.h"

namespace zorv_clap_adapter {

using PluginLogConfig = zorv_log::PluginLogConfig;
using LogLocationMode = zorv_log::LogLocationMode;

class PluginFactory;

// What the product leaves running when its last entry init is undone.
struct EntryDeinitOutcome {
  // Threads of the product still inside its code (work that did not end within the product's
  // bound): the code then stays loaded and the logger installed for them.
  size_t threads_running = 0;
};

class PluginEntry {
 public:
  // Asked by the outermost entry init, before `init`; none leaves the logger unconfigured.
  virtual const PluginLogConfig* log_config() const = 0;
  // Only the outermost entry init calls it; an error makes that init answer false. The
  // path is the host's, decoded as UTF-8, when it gave one.
  virtual PluginStatus init(const std::optional<std::string>& plugin_path) = 0;
  // When the last entry init is undone.
  virtual EntryDeinitOutcome deinit() = 0;
  // The host's main thread, for a native CLAP instance or through a wrapper's hook.
  virtual void attach_main_thread() = 0;
  virtual void detach_main_thread() = 0;
  // The process-wide factory; none makes every plug-in init fail and lists no plug-ins.
  virtual PluginFactory* plugin_factory() = 0;

 protected:
  // Entries are static objects that are never deleted through this interface; a trivial
  // destructor keeps them free of exit-time code.
  ~PluginEntry() = default;
};

}  // namespace zorv_clap_adapter
