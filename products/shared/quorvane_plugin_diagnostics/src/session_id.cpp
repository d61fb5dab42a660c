#include "quorvane_plugin_diagnostics/session_id.h"

#include <fmt/format.h>

#include "zorv_log/log.h"

namespace quorvane_plugin_diagnostics {

namespace {
constexpr std::string_view kTarget = "quorvane_plugin_diagnostics::client";
}

std::string diagnostic_session_id_at(std::string_view prefix,
                                     std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since_epoch = now.time_since_epoch();
  uint64_t millis = 0;
  if (since_epoch < system_clock::duration::zero()) {
    ZLOG_ERROR(kTarget, "System clock predates Unix epoch: {}",
               fmt::format("the clock reads {} ms before the epoch",
                           duration_cast<milliseconds>(-since_epoch).count()));
  } else {
    millis = static_cast<uint64_t>(duration_cast<milliseconds>(since_epoch).count());
  }
  return fmt::format("{}-{:x}", prefix, millis);
}

std::string new_diagnostic_session_id(std::string_view prefix) {
  return diagnostic_session_id_at(prefix, std::chrono::system_clock::now());
}

}  // namespace quorvane_plugin_diagnostics
