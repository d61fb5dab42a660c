/*
 * Checks the text forms of both error types, the conversion from realtime to owned, and the switch
 * that turns stack capture on. One table of all the codes drives the format and conversion tests.
 * The switch is read once per process, so the test that needs capture on runs in a child process,
 * and the one that needs it off skips itself when the switch is set.
 */
#include "pelvar_error/pelvar_error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <type_traits>

#include "test_support/alloc_counter.h"

namespace pelvar_error {
namespace {

struct CodeCase {
  StatusCode code;
  uint8_t byte;
  std::string_view text;
};

// Written out apart from the implementation's own table, so a reordered enum or text shows up here
// as a mismatch.
constexpr CodeCase kCodes[] = {
    {StatusCode::Cancelled, 0, "CANCELLED"},
    {StatusCode::Unknown, 1, "UNKNOWN"},
    {StatusCode::InvalidArgument, 2, "INVALID_ARGUMENT"},
    {StatusCode::DeadlineExceeded, 3, "DEADLINE_EXCEEDED"},
    {StatusCode::NotFound, 4, "NOT_FOUND"},
    {StatusCode::AlreadyExists, 5, "ALREADY_EXISTS"},
    {StatusCode::PermissionDenied, 6, "PERMISSION_DENIED"},
    {StatusCode::ResourceExhausted, 7, "RESOURCE_EXHAUSTED"},
    {StatusCode::FailedPrecondition, 8, "FAILED_PRECONDITION"},
    {StatusCode::Aborted, 9, "ABORTED"},
    {StatusCode::OutOfRange, 10, "OUT_OF_RANGE"},
    {StatusCode::Unimplemented, 11, "UNIMPLEMENTED"},
    {StatusCode::Internal, 12, "INTERNAL"},
    {StatusCode::Unavailable, 13, "UNAVAILABLE"},
    {StatusCode::DataLoss, 14, "DATA_LOSS"},
    {StatusCode::Unauthenticated, 15, "UNAUTHENTICATED"},
};

TEST(StatusCodeTest, EveryCodePrintsItsTextInAllForms) {
  for (const auto& c : kCodes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(static_cast<uint8_t>(c.code), c.byte);
    const std::string expected = fmt::format("[{}] boom", c.text);
    EXPECT_EQ(PelvarError(c.code, "boom").display(), expected);
    EXPECT_EQ(fmt::format("{}", PelvarError(c.code, "boom")), expected);
    EXPECT_EQ(display(RealtimeError(c.code, "boom")), expected);
    // rfind with start position 0 can match only at index 0, so this is a "starts with" test. The
    // rest of the debug text depends on whether capture is on.
    EXPECT_EQ(PelvarError(c.code, "boom").debug().rfind(fmt::format("Code: {}\n", c.text), 0), 0u);
  }
}

TEST(PelvarErrorTest, DisplayWritesMessageUnchangedAndNothingAfterEmptyMessage) {
  // The space after the bracket stays even when the message is empty.
  EXPECT_EQ(PelvarError(StatusCode::Internal, "").display(), "[INTERNAL] ");
  EXPECT_EQ(PelvarError(StatusCode::Unimplemented, "Custom core device command is not handled")
                .display(),
            "[UNIMPLEMENTED] Custom core device command is not handled");
  // No quoting or escaping: braces, quotes and line feeds pass through as bytes.
  EXPECT_EQ(PelvarError(StatusCode::DataLoss, "{\"a\"}\n\xC3\xA9").display(),
            "[DATA_LOSS] {\"a\"}\n\xC3\xA9");
}

TEST(PelvarErrorTest, DebugFormWithCaptureOffShowsThreeLabelsAndTheNote) {
  if (stack_trace_capture_enabled()) GTEST_SKIP() << "PELVAR_BACKTRACE is set";
  PelvarError error(StatusCode::NotFound, "no preset");
  EXPECT_FALSE(error.stack_trace().captured());
  // A default-built trace gives the same note as one made with capture off, so the expected text
  // need not repeat its wording.
  EXPECT_EQ(error.debug(), "Code: NOT_FOUND\nMessage: no preset\nBacktrace:\n" +
                               StackTrace().text());
  EXPECT_FALSE(StackTrace().text().empty());
}

TEST(PelvarErrorTest, FromRealtimeKeepsCodeAndCopiesMessageBytes) {
  static constexpr std::string_view kStatic = "processor buffer too small";
  for (const auto& c : kCodes) {
    const RealtimeError rt(c.code, kStatic);
    const PelvarError converted = PelvarError::from_realtime(rt);
    EXPECT_EQ(converted.code(), c.code);
    EXPECT_EQ(converted.message(), kStatic);
    // Different addresses show that the owned error does not keep pointing at the realtime error's
    // text.
    EXPECT_NE(converted.message().data(), kStatic.data());  // owned copy
  }
  const PelvarError empty = PelvarError::from_realtime(RealtimeError(StatusCode::Aborted, ""));
  EXPECT_EQ(empty.code(), StatusCode::Aborted);
  EXPECT_TRUE(empty.message().empty());
}

TEST(RealtimeErrorTest, MakingCopyingAndDroppingNeverAllocates) {
  // Trivial copy and destruction mean that no user code runs when the audio thread copies or drops
  // the error. PelvarError, by contrast, can only be moved.
  static_assert(std::is_trivially_copyable_v<RealtimeError>);
  static_assert(std::is_trivially_destructible_v<RealtimeError>);
  static_assert(!std::is_copy_constructible_v<PelvarError>);
  test_support::AllocationScope scope;
  RealtimeError a(StatusCode::ResourceExhausted, "event list full");
  RealtimeError b = a;
  // Reassigning the source must leave the earlier copy as it was.
  a = RealtimeError(StatusCode::Internal, "other");
  EXPECT_EQ(b.code(), StatusCode::ResourceExhausted);
  EXPECT_EQ(b.message(), "event list full");
  EXPECT_EQ(scope.count(), 0u);
}

TEST(StackTraceDeathTest, CaptureSwitchedOnByEnvironmentRecordsFrames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads the switch anew
  // The child sets the variable before it makes its first error, checks the result itself and
  // reports it through the exit code. Finding both "0: " and "1: " requires at least two recorded
  // frames.
  EXPECT_EXIT(
      {
        setenv("PELVAR_BACKTRACE", "1", 1);
        PelvarError error(StatusCode::Internal, "x");
        const std::string debug = error.debug();
        const bool ok = error.stack_trace().captured() &&
                        debug.find("Backtrace:\n0: ") != std::string::npos &&
                        debug.find("\n1: ") != std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelvar_error
