// One plug-in instance's diagnostics record: who it is in reports and log lines. Made once
// per instance by the process-wide diagnostics and then copied freely; plain data.
#pragma once

#include <cstdint>
#include <string>

#include "quorvane_plugin_diagnostics/host_tags.h"
#include "zorv_host_context/context.h"

namespace quorvane_plugin_diagnostics {

struct DiagnosticsInstance {
  uint64_t instance_id = 0;  // 1 for the process's first instance, never reused
  std::string plugin_version;
  std::string diagnostic_session_id;
  DiagnosticHostTags host_tags;
  zorv_host_context::HostContext host_context;
};

}  // namespace quorvane_plugin_diagnostics
