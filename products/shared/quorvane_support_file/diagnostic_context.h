// What a support file's manifest records about the plug-in instance that asked for it; the
// values are copied from that instance's diagnostics record. Plain data; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane_support_file {

struct DiagnosticContext {
  uint64_t instance_id = 0;
  std::string plugin_version;
  std::string session_id;
  std::string host;
  std::string host_version;
  std::string plugin_format;
  std::string os;
  std::string os_version;
  std::string arch;
};

// Compact JSON, keys in the order of the fields above.
std::string diagnostic_context_json(const DiagnosticContext& context);

}  // namespace quorvane_support_file
