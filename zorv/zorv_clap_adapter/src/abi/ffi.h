// The boundary helpers every CLAP callback uses: the failure catch that turns anything
// escaping a body into a logged neutral answer, and the UTF-8 decoding of host texts.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace zorv_clap_adapter::abi {

inline constexpr std::string_view kFfiTarget = "zorv_clap_adapter::abi::ffi";

// Logs "panic in CLAP callback: {}" (or without the text) through the realtime log.
void log_callback_failure(const char* what) noexcept;

template <class R, class Body>
R guarded(R neutral, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    log_callback_failure(e.what());
  } catch (...) {
    log_callback_failure(nullptr);
  }
  return neutral;
}

template <class Body>
void guarded_void(Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    log_callback_failure(e.what());
  } catch (...) {
    log_callback_failure(nullptr);
  }
}

using base::decode_utf8_lossy;
using base::utf8_error;

}  // namespace zorv_clap_adapter::abi
