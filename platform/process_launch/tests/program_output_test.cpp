#include "process_launch/program_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "marked_processes.h"

namespace process_launch {
namespace {

using namespace std::chrono_literals;

// A FIFO in a folder of its own, removed with it.
struct Fifo {
  Fifo() {
    char pattern[] = "/tmp/program_output_test_XXXXXX";
    folder = ::mkdtemp(pattern) != nullptr ? pattern : "";
    path = folder + "/started";
    made = !folder.empty() && ::mkfifo(path.c_str(), 0600) == 0;
  }
  ~Fifo() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  // Blocks until a writer opened it and wrote; what it wrote.
  std::string read_once() const {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return {};
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
  }
  std::string folder;
  std::string path;
  bool made = false;
};

TEST(ProgramOutput, WhatTheProgramPrintsWithinTheBounds) {
  auto said =
      read_program_output("sh", {"-c", "printf 'one\\ntwo'; echo oops >&2; exit 3"}, 5s, 100);
  ASSERT_TRUE(said.ok()) << said.error().text;
  EXPECT_EQ(said->text, "one\ntwo");
  EXPECT_FALSE(said->cut);
  EXPECT_EQ(said->exit_status, 3);

  // More than a pipe holds at once is read whole: the program waits while its output is full.
  auto long_text = read_program_output("sh", {"-c", "head -c 300000 /dev/zero"}, 20s, 1 << 20);
  ASSERT_TRUE(long_text.ok()) << long_text.error().text;
  EXPECT_EQ(long_text->text.size(), 300000u);
  EXPECT_EQ(long_text->exit_status, 0);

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

// The answer comes by the deadline however the program behaves, and nothing of its group
// outlives the answer: a program that closed its output and runs on is stopped at the
// deadline, and what a program left running in its group when it ended goes with it (also
// when that holds the program's output open).
TEST(ProgramOutput, TheAnswerComesByTheDeadlineAndNothingOfTheGroupOutlivesIt) {
  struct Case {
    const char* name;
    const char* script;
    std::chrono::milliseconds deadline;
    bool times_out;
  };
  const std::string mark = mark_started_processes("deadline");
  for (const Case c : {
           Case{"closes its output and runs on", "exec 1>&-; sleep 60", 1500ms, true},
           Case{"leaves a process behind", "printf done; sleep 60 >/dev/null & exit 4", 20s,
                false},
           Case{"leaves a process behind on its output", "printf done; sleep 60 & exit 4", 20s,
                false},
       }) {
    SCOPED_TRACE(c.name);
    auto answer = read_program_output("sh", {"-c", c.script}, c.deadline, 1000);
    if (c.times_out) {
      EXPECT_FALSE(answer.ok());
      if (!answer.ok()) {
        EXPECT_EQ(answer.error().failure, OutputFailure::TimedOut);
        EXPECT_EQ(answer.error().text, "sh: no answer within 1500 ms");
      }
    } else {
      EXPECT_TRUE(answer.ok()) << answer.error().text;
      if (answer.ok()) {
        EXPECT_EQ(answer->text, "done");
        EXPECT_EQ(answer->exit_status, 4);
      }
    }
    EXPECT_EQ(still_running_after(mark, 5s), std::vector<std::string>{});
    end_marked(mark);
  }
}

// At the code's last unload the jobs must end: the programs they wait for are stopped, with
// what those started (a shell's command, which holds the output open too, or runs on after
// the shell closed it), and each wait comes back at once.
TEST(ProgramOutput, StoppingTheWaitedProgramsEndsTheWaitsWithWhatTheyStarted) {
  struct Case {
    const char* name;
    const char* script;
  };
  const std::string mark = mark_started_processes("stop");
  for (const Case c : {Case{"its command holds the output", "sleep 600 & echo $! > \"$0\"; wait"},
                       Case{"it closed its output",
                            "exec 1>&-; echo started > \"$0\"; sleep 600"}}) {
    SCOPED_TRACE(c.name);
    Fifo started;
    ASSERT_TRUE(started.made);
    auto waiting = std::async(std::launch::async, [&] {
      return read_program_output("sh", {"-c", c.script, started.path}, 600s, 1000);
    });
    // Opening blocks until the shell writes: its command runs then.
    EXPECT_NE(started.read_once(), "");

    stop_waited_programs();
    if (waiting.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "the wait went on after its program was stopped";
      end_marked(mark);
    }
    auto stopped = waiting.get();
    EXPECT_FALSE(stopped.ok());
    if (!stopped.ok()) {
      EXPECT_EQ(stopped.error().failure, OutputFailure::Stopped);
      EXPECT_EQ(stopped.error().text, "sh: stopped before it answered");
    }
    EXPECT_EQ(still_running_after(mark, 5s), std::vector<std::string>{});
    end_marked(mark);
    allow_programs_again();
  }
}

// A stop is not missed whenever it comes in a start: the start answers that it was stopped, a
// program whose start the stop came before never runs, and nothing of the group is left. From
// the stop on, a start answers so at once and starts nothing (a job's next program), until
// programs are allowed again.
TEST(ProgramOutput, AStopAtAnyPointOfAStartIsNotMissedAndLaterStartsStartNothing) {
  struct Case {
    const char* name;
    StartPoint stop_at;
    bool program_may_run;
  };
  const std::string mark = mark_started_processes("start");
  for (const Case c : {Case{"before the guard", StartPoint::BeforeGuard, false},
                       Case{"between the guard and the program", StartPoint::BeforeProgram, false},
                       Case{"once the program runs", StartPoint::AfterProgram, true}}) {
    SCOPED_TRACE(c.name);
    Fifo scratch;
    const std::string ran = scratch.folder + "/ran";
    const std::string ran_later = scratch.folder + "/ran later";
    auto stopped = read_program_output("sh", {"-c", "echo > \"$0\"; exec sleep 600", ran}, 10s,
                                       1000, [&](StartPoint point) {
                                         if (point == c.stop_at) stop_waited_programs();
                                       });
    auto later = read_program_output("sh", {"-c", "echo > \"$0\"", ran_later}, 10s, 1000);
    for (const auto* answer : {&stopped, &later}) {
      EXPECT_FALSE(answer->ok());
      if (!answer->ok()) {
        EXPECT_EQ(answer->error().failure, OutputFailure::Stopped);
        EXPECT_EQ(answer->error().text, "sh: stopped before it answered");
      }
    }
    if (!c.program_may_run) {
      EXPECT_FALSE(std::filesystem::exists(ran));
    }
    EXPECT_FALSE(std::filesystem::exists(ran_later));
    EXPECT_EQ(still_running_after(mark, 5s), std::vector<std::string>{});
    end_marked(mark);
    allow_programs_again();
  }
  auto again = read_program_output("sh", {"-c", "printf again"}, 10s, 100);
  ASSERT_TRUE(again.ok()) << again.error().text;
  EXPECT_EQ(again->text, "again");
}

// Nothing of a program's group outlives the process that started it, however that process
// ends: here it is killed while the program, its output closed, runs on; also when the program
// signalled its own group before (a shell script's clean-up does, `trap 'kill 0' EXIT`, and a
// program may send its group any signal it ignores itself) and ignores those signals itself.
TEST(ProgramOutput, NothingOfTheGroupOutlivesTheProcessThatStartedIt) {
  const std::string mark = mark_started_processes("host-end");
  const std::string runs_on = "exec 1>&-; echo started > \"$0\"; sleep 600";
  // Every signal a shell can ignore whose default ends or stops a process, by number: the
  // standard ones, then the first and last real-time ones.
  const std::string sent = "1 2 3 4 5 6 7 8 10 11 12 13 14 15 16 20 21 22 24 25 26 27 29 30 31 34 50 64";
  for (const std::string& script :
       {runs_on, "trap '' " + sent + "; for s in " + sent + "; do kill -$s 0; done; " + runs_on}) {
    SCOPED_TRACE(script);
    Fifo started;
    ASSERT_TRUE(started.made);
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
      (void)read_program_output("sh", {"-c", script, started.path}, 600s, 1000);
      ::_exit(0);
    }
    EXPECT_EQ(started.read_once(), "started\n");
    ::kill(host, SIGKILL);
    int status = 0;
    ::waitpid(host, &status, 0);
    EXPECT_EQ(still_running_after(mark, 5s), std::vector<std::string>{});
    end_marked(mark);
  }
}

}  // namespace
}  // namespace process_launch
