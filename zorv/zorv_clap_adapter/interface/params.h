// Parameter queries of an instance (count, descriptions, values and texts). Shared; must
// tolerate calls from the main thread while the audio thread processes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zorv_clap_adapter/interface/error.h"

namespace zorv_clap_adapter {

// One flag per CLAP parameter flag bit 0 to 16.
struct ParamFlags {
  bool stepped = false;
  bool periodic = false;
  bool hidden = false;
  bool read_only = false;
  bool bypass = false;
  bool automatable = false;
  bool automatable_per_note_id = false;
  bool automatable_per_key = false;
  bool automatable_per_channel = false;
  bool automatable_per_port = false;
  bool modulatable = false;
  bool modulatable_per_note_id = false;
  bool modulatable_per_key = false;
  bool modulatable_per_channel = false;
  bool modulatable_per_port = false;
  bool requires_process = false;
  bool enumeration = false;
};

// Values are in the host's value space.
struct ParamInfo {
  uint32_t id = 0;
  ParamFlags flags;
  std::string name;
  std::string module;
  double min_value = 0.0;
  double max_value = 1.0;
  double default_value = 0.0;
};

class PluginParamsQuery {
 public:
  virtual ~PluginParamsQuery() = default;
  virtual uint32_t param_count() const = 0;
  virtual PluginResult<ParamInfo> get_info(uint32_t index) const = 0;
  virtual PluginResult<double> get_value(uint32_t param_id) const = 0;
  virtual PluginResult<std::string> value_to_text(uint32_t param_id, double value) const = 0;
  virtual PluginResult<double> text_to_value(uint32_t param_id, std::string_view text) const = 0;
};

}  // namespace zorv_clap_adapter
