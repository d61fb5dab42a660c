// The instance's note ports. Shared; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zorv_clap_adapter {

struct NotePortInfo {
  uint32_t id = 0;
  uint32_t supported_dialects = 0;  // CLAP note dialect bits
  uint32_t preferred_dialect = 0;   // one dialect bit
  std::string name;
};

class PluginNotePortsExtension {
 public:
  virtual ~PluginNotePortsExtension() = default;
  virtual uint32_t note_port_count(bool is_input) const = 0;
  virtual std::optional<NotePortInfo> note_port_info(uint32_t index, bool is_input) const = 0;
};

}  // namespace zorv_clap_adapter
