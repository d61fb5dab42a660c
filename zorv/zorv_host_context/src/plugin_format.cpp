#include "zorv_host_context/plugin_format.h"

#include "zorv_host_context/src/ascii_fold.h"

namespace zorv_host_context {

PluginFormat PluginFormat::detect(std::optional<std::string_view> clap_host_name) {
  std::string_view name = clap_host_name.value_or(std::string_view());
  if (contains_folded(name, "clap-as-vst3")) return Vst3;
  if (contains_folded(name, "clap-as-au")) return Au;
  if (contains_folded(name, "clap-as-aax")) return Aax;
  return Clap;
}

std::string_view PluginFormat::wrapper_suffix() const {
  switch (value_) {
    case Vst3:
      return " (CLAP-as-VST3)";
    case Au:
      return " (CLAP-as-AUv2)";
    case Aax:
      return " (CLAP-as-AAX)";
    case Clap:
      break;
  }
  return {};
}

}  // namespace zorv_host_context
