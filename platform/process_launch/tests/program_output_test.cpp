#include "process_launch/program_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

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

// At the code's last unload the jobs must end: the programs they wait for are stopped, with
// what those started (here a shell's command, which holds the output open too), and each wait
// comes back at once.
TEST(ProgramOutput, StoppingTheWaitedProgramsEndsTheWaitsWithWhatTheyStarted) {
  char folder[] = "/tmp/program_output_test_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/started";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto waiting = std::async(std::launch::async, [&] {
    return read_program_output("sh", {"-c", "sleep 600 & echo $! > \"$0\"; wait", fifo}, 600s,
                               1000);
  });
  // Opening blocks until the shell writes: its command runs then.
  const int started = ::open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(started, 0);
  char pid[32] = {};
  EXPECT_GT(::read(started, pid, sizeof pid - 1), 0);
  ::close(started);

  stop_waited_programs();
  auto stopped = waiting.get();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().failure, OutputFailure::Stopped);
  EXPECT_EQ(stopped.error().text, "sh: stopped before it answered");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace process_launch
