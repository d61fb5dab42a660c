// Test helper: a logger that keeps every record in memory, so tests can assert exact log
// texts. Installed once per test binary on first use; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "zorv_log/log.h"

namespace zorv_log {

struct CapturedRecord {
  Level level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  // Installs the capturing logger (if no logger is installed yet) and forgets older records.
  LogCapture();
  // Records logged since construction or the last take().
  std::vector<CapturedRecord> take();
  // These two look without forgetting.
  // True when some record's message equals `message` exactly.
  bool contains(std::string_view message);
  // Number of records whose message equals `message` exactly.
  size_t count(std::string_view message);
};

}  // namespace zorv_log
