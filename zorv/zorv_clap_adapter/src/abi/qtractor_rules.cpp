#include "zorv_clap_adapter/src/abi/qtractor_rules.h"

#include "zorv_host_context/detected_host.h"

namespace zorv_clap_adapter::abi {
namespace {

// Told by the CLAP host name as the host-context module tells every host by its name (ASCII
// letters without case), so that there is one such comparison; the host it detects for the log,
// the page and the diagnostics has no Qtractor family and stays as it is.
bool is_qtractor(const std::optional<std::string>& clap_host_name) {
  return clap_host_name && zorv_host_context::host_name_starts_with(*clap_host_name, "qtractor");
}

}  // namespace

bool load_asks_for_values_rescan(const std::optional<std::string>& clap_host_name) {
  return !is_qtractor(clap_host_name);
}

bool host_takes_restart_requests(const std::optional<std::string>& clap_host_name) {
  return !is_qtractor(clap_host_name);
}

}  // namespace zorv_clap_adapter::abi
