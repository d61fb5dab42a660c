// The product's diagnostics constants: names, version, the report endpoint and the script
// files of the editor archive. Fixed when the product is built; read on any thread.
#pragma once

#include <string_view>

namespace quorvane_plugin_diagnostics {

// Views of texts that outlive every object built with them (static in the product).
struct DiagnosticsProductConfig {
  std::string_view product_name;  // first word of the client's log lines
  std::string_view product_id;    // scope tag "product", first element of every fingerprint
  std::string_view release_slug;  // release name "{release_slug}@{version}"
  std::string_view version;
  // The DSN events go to; empty when the build configured none.
  std::string_view endpoint;
  // An environment variable that, when set, replaces `endpoint` (tests point it at their
  // own server).
  std::string_view endpoint_variable;
  // Exactly "0" in this environment variable keeps the report client from starting.
  std::string_view kill_switch_variable;
  std::string_view session_prefix;  // first part of the diagnostic session id
  std::string_view page_command;    // the page's diagnostics command
  // File names of the editor archive's script assets, one per line.
  std::string_view known_script_assets;
};

// Brimlet Pro's constants.
const DiagnosticsProductConfig& brimlet_diagnostics_config();

}  // namespace quorvane_plugin_diagnostics
