// Saving and restoring an instance's state as one byte string. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "zorv_clap_adapter/interface/error.h"

namespace zorv_clap_adapter {

struct SavedState {
  std::vector<uint8_t> bytes;
  // Called exactly once after the write attempt, with true when writing failed.
  std::function<void(bool failed)> on_written;
};

class PluginStateExtension {
 public:
  virtual ~PluginStateExtension() = default;
  virtual PluginResult<SavedState> save_state() = 0;
  virtual PluginStatus restore_state(const std::vector<uint8_t>& bytes) = 0;
};

}  // namespace zorv_clap_adapter
