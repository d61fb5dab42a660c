// Through which plug-in format the host loaded the plug-in, told by the suffix the wrapper
// layers append to the CLAP host name. Pure value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorv_host_context {

class PluginFormat {
 public:
  enum Value : uint8_t { Vst3 = 0, Au = 1, Aax = 2, Clap = 3 };

  constexpr PluginFormat(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Looks for "clap-as-vst3", "clap-as-au", "clap-as-aax" anywhere in the name, without
  // ASCII case; anything else (an absent name too) is a native CLAP host.
  static PluginFormat detect(std::optional<std::string_view> clap_host_name);

  // The suffix the wrapper of this format appends to the host name; empty for CLAP.
  std::string_view wrapper_suffix() const;

 private:
  Value value_;
};

}  // namespace zorv_host_context
