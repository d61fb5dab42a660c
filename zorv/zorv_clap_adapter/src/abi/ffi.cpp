#include "zorv_clap_adapter/src/abi/ffi.h"

#include "zorv_log/rt.h"

namespace zorv_clap_adapter::abi {

void log_callback_failure(const char* what) noexcept {
  using zorv_log::Level;
  try {
    if (!zorv_log::rt::rt_log_enabled(Level::Error, kFfiTarget)) return;
    if (what != nullptr) {
      zorv_log::rt::write_rt_log(Level::Error, kFfiTarget, "panic in CLAP callback: {}", what);
    } else {
      zorv_log::rt::write_rt_log(Level::Error, kFfiTarget, "panic in CLAP callback");
    }
  } catch (...) {
    // Reporting a failure must never become one.
  }
}

}  // namespace zorv_clap_adapter::abi
