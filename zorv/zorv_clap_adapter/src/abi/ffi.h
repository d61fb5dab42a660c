// The boundary helpers every CLAP callback uses: the failure catch that turns anything
// escaping a body into a logged neutral answer, and the UTF-8 decoding of host texts.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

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

// The decoder's complaint about the first bad sequence, or none for valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);
// Invalid sequences become U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace zorv_clap_adapter::abi
