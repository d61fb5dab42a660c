#include "process_launch/program_launcher.h"
#include "process_launch/program_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "marked_processes.h"

namespace process_launch {
namespace {

namespace fs = std::filesystem;

class SystemLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "process_launch_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(SystemLauncherTest, TheProgramGetsItsArgumentsAsGivenAndRunsDetached) {
  // The launched script reports into a FIFO: opening it for reading blocks until the script
  // writes, and the read ends when the script closes it, so no polling is needed.
  const fs::path report = root_ / "report";
  ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
  // A descriptor the host left inheritable must not reach the program.
  const int host_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(host_fd, 3);
  ::setenv("LAUNCH_REPORT", report.c_str(), 1);
  ::setenv("LAUNCH_HOST_FD", std::to_string(host_fd).c_str(), 1);

  const std::vector<std::string> arguments = {"two words", "$(touch pwned); *", ""};
  auto launched =
      system_launcher()->launch_detached(fs::absolute("data/report_launch.sh").string(), arguments);
  ASSERT_TRUE(launched.ok()) << launched.error();

  // The middle process was reaped before the launch returned, and the program is not ours.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  std::ifstream in(report);
  std::stringstream seen;
  seen << in.rdbuf();
  const std::string expected =
      "args=3\narg=two words\narg=$(touch pwned); *\narg=\n"
      "stdin=/dev/null\nstdout=/dev/null\nstderr=/dev/null\nsid=";
  EXPECT_EQ(seen.str().substr(0, expected.size()), expected);
  const std::string rest = seen.str().substr(expected.size());
  EXPECT_NE(std::stol(rest), static_cast<long>(::getsid(0)));
  EXPECT_NE(rest.find("host_fd=closed\n"), std::string::npos) << rest;
  EXPECT_FALSE(fs::exists("pwned"));
  ::close(host_fd);
}

TEST_F(SystemLauncherTest, OnlyAFailureToStartIsAnError) {
  const std::string missing = (root_ / "no-such-program").string();
  const std::string folder = root_.string();
  struct Case {
    std::string program;
    std::string error;
  };
  const Case cases[] = {
      {missing, missing + ": No such file or directory"},
      {folder, folder + ": Permission denied"},
  };
  for (const auto& c : cases) {
    auto launched = system_launcher()->launch_detached(c.program, {"x"});
    ASSERT_FALSE(launched.ok()) << c.program;
    EXPECT_EQ(launched.error(), c.error);
  }
  // A program that starts and then fails is not the launcher's concern.
  EXPECT_TRUE(system_launcher()->launch_detached("/bin/false", {}).ok());
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

// Once the last unload stopped the jobs' programs, a job that goes on (a support file written
// to the end) opens nothing more: the launch answers at once and starts nothing, until the code
// is initialised again.
TEST_F(SystemLauncherTest, NothingIsStartedAfterTheProgramsWereStopped) {
  const fs::path ran = root_ / "ran";
  const std::vector<std::string> touch = {"-c", "echo > \"$0\"", ran.string()};
  stop_waited_programs();
  auto launched = system_launcher()->launch_detached("/bin/sh", touch);
  allow_programs_again();
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error(), "/bin/sh: stopped before it started");
  EXPECT_TRUE(system_launcher()->launch_detached("/bin/true", {}).ok());
  EXPECT_FALSE(fs::exists(ran));
}

// A stop is not missed whenever it comes in a launch: a launch that it came before answers so
// and starts nothing, one whose program had started goes on. From the stop on a launch answers
// so at once and starts nothing (a job's next opener), until programs are allowed again. A
// launch returns once its program was exec'd: what it started runs by then.
TEST_F(SystemLauncherTest, AStopAtAnyPointOfALaunchIsNotMissedAndLaterLaunchesStartNothing) {
  struct Case {
    const char* name;
    LaunchPoint stop_at;
    bool starts;
  };
  const std::string mark = mark_started_processes("launch");
  const std::vector<std::string> wait = {"600"};
  for (const Case c : {Case{"before the check", LaunchPoint::BeforeCheck, false},
                       Case{"between the check and the start", LaunchPoint::BeforeStart, false},
                       Case{"once the program started", LaunchPoint::AfterStart, true}}) {
    SCOPED_TRACE(c.name);
    auto launched = unthrottled_system_launcher([&](LaunchPoint point) {
                      if (point == c.stop_at) stop_waited_programs();
                    })->launch_detached("/bin/sleep", wait);
    const std::vector<std::string> started = running_with(mark);
    auto later = system_launcher()->launch_detached("/bin/sleep", wait);
    const std::vector<std::string> started_by_both = running_with(mark);
    end_marked(mark);
    allow_programs_again();

    EXPECT_EQ(launched.ok(), c.starts);
    if (!launched.ok()) {
      EXPECT_EQ(launched.error(), "/bin/sleep: stopped before it started");
    }
    EXPECT_EQ(started.size(), c.starts ? 1u : 0u) << ::testing::PrintToString(started);
    EXPECT_FALSE(later.ok());
    if (!later.ok()) {
      EXPECT_EQ(later.error(), "/bin/sleep: stopped before it started");
    }
    EXPECT_EQ(started_by_both, started);
  }
}

// A fork would copy the page tables of the whole host, its memory and allocator locked against
// the host's own thread meanwhile (a tenth of a second for a large host): the program is started
// without one. The C library runs its fork handlers at every fork.
int g_forks = 0;

TEST_F(SystemLauncherTest, LaunchingDoesNotForkTheHost) {
  ASSERT_EQ(::pthread_atfork([] { ++g_forks; }, nullptr, nullptr), 0);
  const int before = g_forks;
  ASSERT_TRUE(system_launcher()->launch_detached("/bin/true", {}).ok());
  const std::string missing = (root_ / "no-such-program").string();
  EXPECT_EQ(system_launcher()->launch_detached(missing, {}).error(),
            missing + ": No such file or directory");
  EXPECT_EQ(g_forks, before);
}

}  // namespace
}  // namespace process_launch
