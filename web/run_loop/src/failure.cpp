#include "run_loop/failure.h"

#include <exception>

#include "zorv_log/log.h"

namespace run_loop {

void log_escaped_failure(std::string_view target, std::string_view what) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      ZLOG_ERROR(target, "{} failed: {}", what, e.what());
    } catch (...) {
      ZLOG_ERROR(target, "{} failed: unknown failure", what);
    }
  } catch (...) {
    // Reporting a failure must never become one.
  }
}

}  // namespace run_loop
