// A child process for tests, with pipes to its standard input and output: the test writes
// lines to it and waits for what it prints while the test keeps its own work going (a
// server's tick, say) between short waits on the pipe. Test-only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv) {
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    ::fcntl(stdout_, F_SETFL, O_NONBLOCK);
  }
  ~ChildProcess() {
    close_stdin();
    if (stdout_ >= 0) ::close(stdout_);
    if (pid_ > 0 && !exit_status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void write_line(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // The next line the child prints, running `between` before every short wait; none when
  // the child ends first or after 30 s (a safety net, not a measure).
  std::optional<std::string> read_line(const std::function<void()>& between) {
    return wait_for([&] { return output_.find('\n') != std::string::npos; }, between)
               ? std::optional<std::string>(take_line())
               : std::nullopt;
  }
  // Everything the child printed, once it has ended; none after 30 s.
  std::optional<std::string> read_to_end(const std::function<void()>& between) {
    if (!wait_for([&] { return stdout_closed_; }, between)) return std::nullopt;
    return std::exchange(output_, {});
  }
  // Runs `between` until `done` holds (with short waits on the child's output meanwhile);
  // false after 30 s.
  bool wait_until(const std::function<bool()>& done, const std::function<void()>& between) {
    return wait_for(done, between);
  }
  // The exit status once the child has ended.
  std::optional<int> wait_exit(const std::function<void()>& between) {
    if (!read_to_end(between)) return std::nullopt;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exit_status_ = status;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  bool wait_for(const std::function<bool()>& done, const std::function<void()>& between) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (stdout_closed_ || std::chrono::steady_clock::now() > limit) return done();
      if (between) between();
      pollfd readable{stdout_, POLLIN, 0};
      ::poll(&readable, 1, 2);
      char buffer[65536];
      ssize_t n = 0;
      while ((n = ::read(stdout_, buffer, sizeof buffer)) > 0) output_.append(buffer, n);
      if (n == 0) stdout_closed_ = true;
    }
    return true;
  }
  std::string take_line() {
    const size_t end = output_.find('\n');
    std::string line = output_.substr(0, end);
    output_.erase(0, end + 1);
    return line;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  bool stdout_closed_ = false;
  std::string output_;
  std::optional<int> exit_status_;
};

}  // namespace test_support
