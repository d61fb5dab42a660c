// The closed set of status codes that every device-framework error carries. Pure values;
// any thread, including the audio thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelvar_error {

// The byte value is the code's position in the list; it is never stored or sent anywhere.
enum class StatusCode : uint8_t {
  Cancelled = 0,
  Unknown = 1,
  InvalidArgument = 2,
  DeadlineExceeded = 3,
  NotFound = 4,
  AlreadyExists = 5,
  PermissionDenied = 6,
  ResourceExhausted = 7,
  FailedPrecondition = 8,
  Aborted = 9,
  OutOfRange = 10,
  Unimplemented = 11,
  Internal = 12,
  Unavailable = 13,
  DataLoss = 14,
  Unauthenticated = 15,
};

inline constexpr int kStatusCodeCount = 16;

// "CANCELLED", "INVALID_ARGUMENT", ...; a byte outside the set reads "UNKNOWN".
std::string_view status_code_text(StatusCode code);

}  // namespace pelvar_error
