// The six host values sent with every report and written in the session header, taken from
// an instance's host context. Pure values; any thread.
#pragma once

#include <string>

#include "zorv_host_context/context.h"

namespace quorvane_plugin_diagnostics {

struct DiagnosticHostTags {
  std::string host_name;      // "host.name"
  std::string host_version;   // "host.version": "major.minor", "major" or "unknown"
  std::string plugin_format;  // "plugin.format": "vst3", "au", "aax" or "unknown" (native CLAP)
  std::string os_name;        // "os.name"
  std::string os_version;     // "os.version", "unknown" when absent
  std::string os_arch;        // "os.arch"

  friend bool operator==(const DiagnosticHostTags&, const DiagnosticHostTags&) = default;
};

DiagnosticHostTags diagnostic_host_tags(const zorv_host_context::HostContext& host_context);

}  // namespace quorvane_plugin_diagnostics
