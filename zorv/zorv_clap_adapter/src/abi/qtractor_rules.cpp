#include "zorv_clap_adapter/src/abi/qtractor_rules.h"

#include <string_view>

namespace zorv_clap_adapter::abi {
namespace {

bool is_qtractor(const std::optional<std::string>& clap_host_name) {
  constexpr std::string_view kQtractor = "qtractor";
  if (!clap_host_name || clap_host_name->size() < kQtractor.size()) return false;
  for (size_t i = 0; i < kQtractor.size(); ++i) {
    const char c = (*clap_host_name)[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kQtractor[i]) return false;
  }
  return true;
}

}  // namespace

bool load_asks_for_values_rescan(const std::optional<std::string>& clap_host_name) {
  return !is_qtractor(clap_host_name);
}

bool host_takes_restart_requests(const std::optional<std::string>& clap_host_name) {
  return !is_qtractor(clap_host_name);
}

}  // namespace zorv_clap_adapter::abi
