#include "zorv_clap_adapter/src/abi/load_rescan.h"

#include <string_view>

namespace zorv_clap_adapter::abi {

bool load_asks_for_values_rescan(const std::optional<std::string>& clap_host_name) {
  constexpr std::string_view kQtractor = "qtractor";
  if (!clap_host_name || clap_host_name->size() < kQtractor.size()) return true;
  for (size_t i = 0; i < kQtractor.size(); ++i) {
    const char c = (*clap_host_name)[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kQtractor[i]) return true;
  }
  return false;
}

}  // namespace zorv_clap_adapter::abi
