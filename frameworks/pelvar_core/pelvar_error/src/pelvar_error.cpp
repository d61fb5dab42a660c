/*
 * Builds owned errors, directly or from realtime ones, and renders both kinds as text.
 */
#include "pelvar_error/pelvar_error.h"

#include <utility>

namespace pelvar_error {

PelvarError::PelvarError(StatusCode code, std::string message)
    : trace_(StackTrace::capture()), message_(std::move(message)), code_(code) {}

PelvarError PelvarError::from_realtime(const RealtimeError& error) {
  return PelvarError(error.code(), std::string(error.message()));
}

// The fmt::formatter specialisation does the work, so this text and a direct "{}" always agree.
std::string PelvarError::display() const { return fmt::format("{}", *this); }

std::string PelvarError::debug() const {
  return fmt::format("Code: {}\nMessage: {}\nBacktrace:\n{}", status_code_text(code_), message_,
                     trace_.text());
}

std::string display(const RealtimeError& error) { return fmt::format("{}", error); }

}  // namespace pelvar_error
