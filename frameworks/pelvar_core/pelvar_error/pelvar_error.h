// The device framework's two error values. `PelvarError` (owned message and stack trace) is
// for main-thread, run-loop and worker code; `RealtimeError` (static message, two words and a
// byte) is the only error the audio thread makes, copies or drops.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "pelvar_error/stack_trace.h"
#include "pelvar_error/status_code.h"

namespace pelvar_error {

class RealtimeError {
 public:
  // `message` must outlive the program run (a literal): the error never owns it.
  constexpr RealtimeError(StatusCode code, std::string_view message)
      : message_(message), code_(code) {}

  constexpr StatusCode code() const { return code_; }
  constexpr std::string_view message() const { return message_; }

  friend constexpr bool operator==(const RealtimeError& a, const RealtimeError& b) {
    return a.code_ == b.code_ && a.message_ == b.message_;
  }

 private:
  std::string_view message_;
  StatusCode code_;
};

class PelvarError {
 public:
  // Captures the stack trace here, at the point of failure.
  PelvarError(StatusCode code, std::string message);

  // Leaving realtime code: the trace is captured at the conversion, the message copied.
  static PelvarError from_realtime(const RealtimeError& error);

  PelvarError(PelvarError&&) noexcept = default;
  PelvarError& operator=(PelvarError&&) noexcept = default;
  PelvarError(const PelvarError&) = delete;
  PelvarError& operator=(const PelvarError&) = delete;

  StatusCode code() const { return code_; }
  const std::string& message() const { return message_; }
  const StackTrace& stack_trace() const { return trace_; }

  // "[CODE] message", the form shown to pages and users.
  std::string display() const;
  // "Code: {}\nMessage: {}\nBacktrace:\n{}", the form printed when a fatal stop shows an error.
  std::string debug() const;

 private:
  StackTrace trace_;
  std::string message_;
  StatusCode code_;
};

// "[CODE] message" for a realtime error (allocates: not for the audio thread).
std::string display(const RealtimeError& error);

}  // namespace pelvar_error

// fmt "{}" writes the display form of either error.
template <>
struct fmt::formatter<pelvar_error::PelvarError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const pelvar_error::PelvarError& e, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "[{}] {}", pelvar_error::status_code_text(e.code()),
                          e.message());
  }
};
template <>
struct fmt::formatter<pelvar_error::RealtimeError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const pelvar_error::RealtimeError& e, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "[{}] {}", pelvar_error::status_code_text(e.code()),
                          e.message());
  }
};
