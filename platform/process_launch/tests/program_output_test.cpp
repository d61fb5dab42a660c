#include "process_launch/program_output.h"

#include <gtest/gtest.h>

namespace process_launch {
namespace {

using namespace std::chrono_literals;

TEST(ProgramOutput, WhatTheProgramPrintsWithinTheBounds) {
  auto said =
      read_program_output("sh", {"-c", "printf 'one\\ntwo'; echo oops >&2; exit 3"}, 5s, 100);
  ASSERT_TRUE(said.ok()) << said.error().text;
  EXPECT_EQ(said->text, "one\ntwo");
  EXPECT_FALSE(said->cut);
  EXPECT_EQ(said->exit_status, 3);

  // A chatty program is stopped at the limit.
  auto flood = read_program_output("sh", {"-c", "yes"}, 5s, 1000);
  ASSERT_TRUE(flood.ok());
  EXPECT_EQ(flood->text.size(), 1000u);
  EXPECT_TRUE(flood->cut);

  // One that never ends is stopped at the deadline.
  auto hung = read_program_output("sh", {"-c", "exec sleep 30"}, 200ms, 1000);
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error().failure, OutputFailure::TimedOut);

  auto missing = read_program_output("no-such-tool-quorvane", {}, 1s, 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().failure, OutputFailure::NotFound);
}

}  // namespace
}  // namespace process_launch
