// The process logger is set once per process, so every test here runs the logger in a
// forked child and checks the files it leaves in a temporary folder.
#include "zorv_log/file_logger.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "temp_dir.h"
#include "test_support/alloc_counter.h"
#include "zorv_log/log.h"
#include "zorv_log/rt.h"

namespace zorv_log::file_logger {
namespace {
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Standard mode takes the folder from the environment, so a test's ChildEnv decides where the log
// lands. The paths here point into a folder that should not exist.
constexpr PluginLogConfig kProduct{LogLocationMode::Standard, "/nonexistent/.log", "Brimlet Pro",
                                   "/nonexistent/.log"};

// An empty optional removes the variable in the child, so the developer's own settings do not leak
// in. An empty string is a different case: the variable is set, but to nothing.
struct ChildEnv {
  std::optional<std::string> log_dir;
  std::optional<std::string> home;
  std::optional<std::string> filter;
  std::optional<std::string> state_home;  // XDG_STATE_HOME
};

void apply(const char* name, const std::optional<std::string>& value) {
  if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
}

// Starts `body` in a forked child with a fresh logger, standard error going to `stderr_path`.
pid_t start_child(const ChildEnv& env, const fs::path& stderr_path,
                  const std::function<int()>& body) {
  // The child works on a copy of the test's memory, so a failed EXPECT in it would not reach the
  // parent. Bodies therefore report through small return codes, a different one for each step that
  // can fail.
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 90 stays clear of the small codes the bodies return, so a failed redirection can be told
    // from a failed check.
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) _exit(90);
    ::close(fd);
    apply("ZORV_LOG_DIR", env.log_dir);
    apply("HOME", env.home);
    apply("ZORV_LOG", env.filter);
    apply("XDG_STATE_HOME", env.state_home);
    unsetenv("ZORV_LOG_STYLE");
    // Locals of the body, such as instance guards, are destroyed when it returns, but _exit then
    // skips static destructors and exit handlers. That keeps the copied gtest state from being
    // torn down twice, and it means a log line must not depend on exit-time cleanup to reach the
    // file.
    _exit(body());
  }
  return pid;
}

// The child's exit code, or 128 + signal when it was killed.
int wait_child(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run_child(const ChildEnv& env, const fs::path& stderr_path, const std::function<int()>& body) {
  return wait_child(start_child(env, stderr_path, body));
}

size_t count_of(const std::string& text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class FileLoggerTest : public ::testing::Test {
 protected:
  // The name is kProduct's base name plus " Latest.log"; change both together.
  fs::path latest() const { return dir_.path() / "Brimlet Pro Latest.log"; }
  fs::path err() const { return dir_.path() / "stderr.txt"; }
  // Sets the log folder alone; HOME, the filter and the state home are unset in the child, so the
  // default filter applies.
  ChildEnv env() const { return {dir_.path().string(), std::nullopt, std::nullopt}; }
  TempDir dir_;
};

TEST_F(FileLoggerTest, LinesBeforeAnyInstanceGoToStderrAndTheFileInTheLineFormat) {
  const fs::path expected = latest();
  const int rc = run_child(env(), err(), [&] {
    if (!configure_plugin(kProduct)) return 1;
    if (current_log_file()) return 2;  // nothing resolved before the first line
    ZLOG_INFO("brimlet::test", "hello {}", 1);
    ZLOG_DEBUG("brimlet::test", "not written");
    ZLOG_WARN("", "a\nb\nc");
    // The path is made canonical here rather than before the fork because fs::canonical needs an
    // existing file, and the file appears with the first line.
    if (current_log_file() != fs::canonical(expected)) return 3;
    if (current_log_dir() != fs::canonical(expected).parent_path()) return 4;
    return flush_pending_logs_blocking().ok() ? 0 : 5;
  });
  ASSERT_EQ(rc, 0);
  const std::string text = read_file(latest());
  // regex_match must cover the whole text, so this also proves that the debug line is missing and
  // nothing else was written. The second entry shows an empty target leaving "WARN ] " and the
  // later lines of a message indented by four spaces.
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ INFO  brimlet::test\] hello 1\n)"
                       R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ WARN \] a\n    b\n    c\n)")))
      << text;
  EXPECT_EQ(read_file(err()), text);
}

TEST_F(FileLoggerTest, FilterVariableDecidesWhatIsWritten) {
  // Without the variable, info and above are written; an empty value or a directive with an
  // unknown level leaves errors alone. In the last case app=debug overrides the general warn for
  // "app", so i-line and d-line pass while t-line stays out.
  const struct {
    std::optional<std::string> value;
    std::vector<std::string_view> written;
    std::string_view warning;
  } cases[] = {
      {std::nullopt, {"e-line", "w-line", "i-line"}, ""},
      {"", {"e-line"}, ""},
      {"app=loud", {"e-line"}, "warning: invalid logging directive 'loud', ignoring it\n"},
      {"warn,app=debug", {"e-line", "w-line", "i-line", "d-line"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    // A folder per case keeps one case's log from being archived or counted in the next.
    TempDir dir;
    const fs::path stderr_path = dir.path() / "stderr.txt";
    const int rc = run_child({dir.path().string(), std::nullopt, c.value}, stderr_path, [] {
      if (!configure_plugin(kProduct)) return 1;
      ZLOG_ERROR("app", "e-line");
      ZLOG_WARN("app::x", "w-line");
      ZLOG_INFO("app", "i-line");
      ZLOG_DEBUG("app", "d-line");
      ZLOG_TRACE("app", "t-line");
      return 0;
    });
    ASSERT_EQ(rc, 0);
    const std::string text = read_file(dir.path() / "Brimlet Pro Latest.log");
    for (std::string_view line : {"e-line", "w-line", "i-line", "d-line", "t-line"}) {
      const bool expected = std::find(c.written.begin(), c.written.end(), line) != c.written.end();
      EXPECT_EQ(count_of(text, line), expected ? 1u : 0u) << line;
    }
    const std::string errors = read_file(stderr_path);
    // Exactly one warning is expected for a bad directive, although five lines pass through the
    // filter.
    EXPECT_EQ(count_of(errors, "warning: "), c.warning.empty() ? 0u : 1u);
    if (!c.warning.empty()) {
      EXPECT_NE(errors.find(c.warning), std::string::npos) << errors;
    }
  }
}

TEST_F(FileLoggerTest, EachRunArchivesThePreviousAndThirtyArchivesRemain) {
  // This name shares the product's prefix and ending but is not an archive name, so the clean-up
  // of old archives must leave it alone.
  write_file(dir_.path() / "Brimlet Pro notes.log", "the user's own file");
  // The first run finds nothing to archive and the other 31 set one file aside each. That is one
  // more than the 30 that may stay, so the limit is really put to use.
  for (int run = 0; run < 32; ++run) {
    ASSERT_EQ(run_child(env(), err(), [run] {
                if (!configure_plugin(kProduct)) return 1;
                ZLOG_INFO("brimlet", "run {}", run);
                return 0;
              }),
              0);
  }
  std::vector<fs::path> archives;
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    if (is_archived_log_name(e.path().filename().string(), "Brimlet Pro")) archives.push_back(e.path());
  }
  EXPECT_EQ(archives.size(), 30u);
  EXPECT_NE(read_file(latest()).find("run 31"), std::string::npos);
  EXPECT_EQ(read_file(dir_.path() / "Brimlet Pro notes.log"), "the user's own file");

  // The support file's view: current file first, then the newest archive (run 30).
  const fs::path current = latest();
  // This is a 33rd process, so by the time it collects, the file of run 31 has itself been set
  // aside and is the newest archive, at index 1.
  ASSERT_EQ(run_child(env(), err(), [&] {
              if (!configure_plugin(kProduct)) return 1;
              if (!flush_pending_logs_blocking().ok()) return 2;
              auto files = collect_recent_log_files(30, 5'242'880);
              // The limit of 30 includes the current file, so the list holds that file and 29
              // archives.
              if (!files.ok() || files->size() != 30) return 3;
              if ((*files)[0] != fs::canonical(current)) return 4;
              return read_file((*files)[1]).find("run 31") != std::string::npos ? 0 : 5;
            }),
            0);
}

// Two processes of the plug-in at once share the log folder (two hosts, or a host's plug-in
// scanner beside a host): the one that came first keeps "Latest" and writes on into it, the
// other writes a file of its own, and each one's support file starts with its own log. Once
// both have ended, the next process sets "Latest" aside and takes it.
TEST_F(FileLoggerTest, ASecondProcessLeavesALiveProcesssLogAloneAndWritesAFileOfItsOwn) {
  // Two pipes fix the order: "ready" tells the parent that the first process has logged its line,
  // and "go" keeps that process alive until the second one has ended.
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  // The support file's view: the first file collected is the process's own log.
  const auto own_log_first = [](std::string_view mine, std::string_view other) {
    // Flushing first puts the caller's lines on disk before the file is read back. The path is
    // returned if the first collected file has the caller's text and none of the other's; an empty
    // result covers all failures.
    if (!flush_pending_logs_blocking().ok()) return std::optional<fs::path>();
    auto files = collect_recent_log_files(30, 5'242'880);
    if (!files.ok() || files->empty()) return std::optional<fs::path>();
    const std::string text = read_file(files->front());
    if (text.find(mine) == std::string::npos || text.find(other) != std::string::npos) {
      return std::optional<fs::path>();
    }
    return std::optional<fs::path>(files->front());
  };
  const pid_t first = start_child(env(), dir_.path() / "first.txt", [&] {
    if (!configure_plugin(kProduct)) return 1;
    ZLOG_INFO("brimlet", "first process, before");
    char byte = 1;
    // The read blocks with the log still in use, so the second process meets a live owner and not
    // a file left behind.
    if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) return 2;
    ZLOG_INFO("brimlet", "first process, after");
    auto own = own_log_first("first process, after", "second process");
    return own && *own == fs::canonical(latest()) ? 0 : 3;
  });
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const pid_t second = start_child(env(), dir_.path() / "second.txt", [&] {
    if (!configure_plugin(kProduct)) return 1;
    ZLOG_INFO("brimlet", "second process");
    auto own = own_log_first("second process", "first process");
    // The file name carries the writer's process id. The parent checks the same name below with
    // the id that fork returned.
    return own && own->filename().string().ends_with(fmt::format(" process {}.log", ::getpid()))
               ? 0
               : 3;
  });
  // The second process must be waited for before "go" is written, otherwise the first could end
  // early and the two would not overlap. EXPECT instead of ASSERT lets the test go on and release
  // the first process even if the second failed.
  EXPECT_EQ(wait_child(second), 0);
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  EXPECT_EQ(wait_child(first), 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

  const std::string first_log = read_file(latest());
  // Both lines in one file show that the first process kept writing to the same "Latest" after the
  // second came and went.
  EXPECT_EQ(count_of(first_log, "first process, before"), 1u);
  EXPECT_EQ(count_of(first_log, "first process, after"), 1u);
  EXPECT_EQ(count_of(first_log, "second process"), 0u);
  std::vector<std::string> others;
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".log") && name != latest().filename()) others.push_back(name);
  }
  // One other log file means that the second process added its own and did not archive the live
  // one.
  ASSERT_EQ(others.size(), 1u);
  const std::string second_file = others[0];
  EXPECT_TRUE(second_file.ends_with(fmt::format(" process {}.log", second))) << second_file;
  // The name also counts as an archive name, so such files are recognised along with the archives.
  EXPECT_TRUE(is_archived_log_name(second_file, "Brimlet Pro")) << second_file;
  EXPECT_EQ(count_of(read_file(dir_.path() / second_file), "second process"), 1u);

  ASSERT_EQ(run_child(env(), err(), [] {
              if (!configure_plugin(kProduct)) return 1;
              ZLOG_INFO("brimlet", "third process");
              return 0;
            }),
            0);
  const std::string third_log = read_file(latest());
  EXPECT_EQ(count_of(third_log, "third process"), 1u);
  EXPECT_EQ(count_of(third_log, "first process"), 0u);
  size_t archived_first = 0;
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    const std::string name = e.path().filename().string();
    // Leaving out the second process's file makes sure the match comes from the first process's
    // log, now set aside under an archive name.
    if (name != second_file && is_archived_log_name(name, "Brimlet Pro")) {
      archived_first += count_of(read_file(e.path()), "first process, after");
    }
  }
  EXPECT_EQ(archived_first, 1u);
}

// Runs one child per row and looks for the line at the expected place. The rows show that the
// folder variable wins over the state home, an empty folder variable counts as unset, and the
// folder and file modes ignore the variable. A slash in the base name makes nested folders but
// becomes "_" in the file name, and a blank name becomes "Application".
TEST_F(FileLoggerTest, LocationFollowsModeFolderVariableAndStateHome) {
  // Paths are relative to a fresh temporary folder; "" for no file.
  const struct {
    const char* name;
    LogLocationMode mode;
    std::string path;
    std::string_view base_name;
    std::optional<std::string> log_dir;
    std::optional<std::string> state_home;
    std::string file;
    std::string_view stderr_text;
  } cases[] = {
      {"home", LogLocationMode::Standard, "", "Brimlet Pro", std::nullopt, std::nullopt,
       "home/.local/state/Quorvane/Brimlet Pro/Brimlet Pro Latest.log", ""},
      {"state home variable", LogLocationMode::Standard, "", "Brimlet Pro", std::nullopt, "state",
       "state/Quorvane/Brimlet Pro/Brimlet Pro Latest.log", ""},
      {"solidus", LogLocationMode::Standard, "", "a/b", std::nullopt, std::nullopt,
       "home/.local/state/Quorvane/a/b/a_b Latest.log", ""},
      {"empty folder variable", LogLocationMode::Standard, "", "Brimlet Pro", "", std::nullopt,
       "home/.local/state/Quorvane/Brimlet Pro/Brimlet Pro Latest.log", ""},
      {"folder variable", LogLocationMode::Standard, "", "   ", "logs", "state",
       "logs/Application Latest.log", ""},
      {"folder mode", LogLocationMode::Folder, "custom dir", "Brimlet Pro", "logs", std::nullopt,
       "custom dir/Brimlet Pro Latest.log", ""},
      {"file mode", LogLocationMode::File, "x/plain.log", "Brimlet Pro", "logs", std::nullopt,
       "x/plain.log", ""},
      {"folder not creatable", LogLocationMode::Standard, "", "Brimlet Pro", "blocker/sub",
       std::nullopt, "", "Failed to create log directory '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    // "blocker" is a regular file, so creating "blocker/sub" fails whatever rights the test runs
    // with.
    write_file(root.path() / "blocker", "a file where a folder should be");
    std::optional<std::string> log_dir = c.log_dir;
    // An empty value is passed on as it is; joined to the root it would name the root folder and
    // the row would test something else.
    if (log_dir && !log_dir->empty()) log_dir = (root.path() / *log_dir).string();
    std::optional<std::string> state_home = c.state_home;
    if (state_home) state_home = (root.path() / *state_home).string();
    const std::string path = c.path.empty() ? "" : (root.path() / c.path).string();
    const PluginLogConfig config{c.mode, path, c.base_name, ""};
    const fs::path stderr_path = root.path() / "stderr.txt";
    ASSERT_EQ(run_child({log_dir, (root.path() / "home").string(), std::nullopt, state_home},
                        stderr_path, [&] {
                if (!configure_plugin(config)) return 1;
                ZLOG_ERROR("x", "placed");
                // current_log_file() must have a value exactly when the row names a file.
                return current_log_file().has_value() == !c.file.empty() ? 0 : 2;
              }),
              0);
    const std::string errors = read_file(stderr_path);
    // Standard error gets the line once in every row, also when no file could be opened.
    EXPECT_EQ(count_of(errors, "placed"), 1u);
    if (c.file.empty()) {
      // rfind with position 0 can match just at the start, so this asks that the folder error
      // comes before the log line.
      EXPECT_EQ(errors.rfind(c.stderr_text, 0), 0u) << errors;
    } else {
      EXPECT_EQ(count_of(read_file(root.path() / c.file), "placed"), 1u) << c.file;
    }
  }
}

TEST_F(FileLoggerTest, WithoutAnyLocationLinesGoToStderrOnly) {
  // With the log folder, HOME and the state home all unset there is nothing to derive a location
  // from. Configuring still succeeds, and the logger works without a file.
  const int rc = run_child({std::nullopt, std::nullopt, std::nullopt}, err(), [] {
    if (!configure_plugin(kProduct)) return 1;
    ZLOG_ERROR("x", "only on stderr");
    if (current_log_file() || current_log_dir()) return 2;
    auto files = collect_recent_log_files(30, 1000);
    if (files.ok() || files.error().message != "zorv_log is not writing to a log file") return 3;
    return 0;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(count_of(read_file(err()), "only on stderr"), 1u);
}

TEST_F(FileLoggerTest, SecondConfigurationChangesNothing) {
  const int rc = run_child(env(), err(), [] {
    auto first = configure_plugin(kProduct);
    // The second call also returns a runtime, and an instance can be retained through it, but its
    // name "Other" has no effect because the first configuration stays.
    auto second = configure_plugin({LogLocationMode::Standard, "", "Other", ""});
    if (!first || !second) return 1;
    ZLOG_INFO("x", "once");
    return second->retain_instance() ? 0 : 2;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(fs::exists(latest()));
  EXPECT_FALSE(fs::exists(dir_.path() / "Other Latest.log"));
}

// A bundle's last deinit before it is unloaded: nothing of the installation may stay.
TEST_F(FileLoggerTest, UninstallWaitsForTheLastInstanceThenLeavesNothingAndAllowsAFreshInstall) {
  const fs::path first_file = latest();
  const int rc = run_child(env(), err(), [&] {
    // Looks for a descriptor of this process that links to the log file, which shows whether the
    // file was really closed and not just forgotten. The error code overload is needed because a
    // descriptor can vanish during the walk.
    const auto file_is_open = [&] {
      for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == first_file) return true;
      }
      return false;
    };
    auto runtime = configure_plugin(kProduct);
    if (!runtime) return 1;
    auto guard = runtime->retain_instance();
    ZLOG_INFO("x", "first");
    // While an instance is held, uninstalling must be refused and the log file must stay open.
    if (uninstall_plugin_logger() || !file_is_open()) return 2;
    guard.reset();
    runtime.reset();
    if (!uninstall_plugin_logger()) return 3;
    // After uninstalling, the global logger, the file path, the open descriptor and the realtime
    // switch must all be gone.
    if (logger() != nullptr || current_log_file() || file_is_open() ||
        rt::rt_log_enabled(Level::Error, "x"))
      return 4;
    // Logged between the two installations, so it must not turn up in the first file.
    ZLOG_ERROR("x", "unlogged");
    // Unlike a second configuration on top of a live one, this one takes effect and opens a file
    // under its own name.
    if (!configure_plugin({LogLocationMode::Standard, "", "Other", ""})) return 5;
    ZLOG_INFO("x", "second");
    return flush_pending_logs_blocking().ok() ? 0 : 6;
  });
  ASSERT_EQ(rc, 0);
  const std::string first = read_file(latest());
  EXPECT_NE(first.find("first"), std::string::npos) << first;
  EXPECT_EQ(first.find("unlogged"), std::string::npos) << first;
  EXPECT_NE(read_file(dir_.path() / "Other Latest.log").find("second"), std::string::npos);
}

TEST_F(FileLoggerTest, AnotherInstalledLoggerLeavesTheFileLoggerOut) {
  struct Silent : Logger {
    bool enabled(Level, std::string_view) const override { return true; }
    void log(const Record&) override {}
    void flush() override {}
  };
  const int rc = run_child(env(), err(), [] {
    // Static, because set_logger is given a bare pointer and the object must outlive the log calls
    // that follow.
    static Silent silent;
    set_logger(&silent);
    // Configuring must fail here, since another logger already holds the single process-wide
    // place.
    if (configure_plugin(kProduct)) return 1;
    ZLOG_ERROR("x", "elsewhere");
    // A flush with no file logger installed has nothing to wait for and still reports success.
    return flush_pending_logs_blocking().ok() ? 0 : 2;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_FALSE(fs::exists(latest()));
}

TEST_F(FileLoggerTest, WriterThreadWritesQueuedLinesAndRealtimeRecords) {
  const int rc = run_child(env(), err(), [] {
    auto runtime = configure_plugin(kProduct);
    if (!runtime) return 1;
    // Realtime records are drained by the writer thread, which starts with the first instance, so
    // they are refused until then.
    if (rt::rt_log_enabled(Level::Error, "x")) return 2;  // no instance, no writer
    auto guard = runtime->retain_instance();
    if (!guard) return 3;
    bool named = false;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      // The kernel gives the thread name with a newline at its end. The name is 15 characters
      // long, the most Linux keeps, so a longer one would not match.
      named |= read_file(task.path() / "comm") == "zorv-log-writer\n";
    }
    if (!named) return 4;
    // With no filter variable the default lets info through and stops debug. These calls also run
    // the filter once before allocations are counted below.
    if (!rt::rt_log_enabled(Level::Info, "brimlet::audio") ||
        rt::rt_log_enabled(Level::Debug, "brimlet::audio"))
      return 5;

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int n = 0; n < 25; ++n) ZLOG_INFO("brimlet", "queued t{} n{}", t, n);
      });
    }
    for (auto& th : threads) th.join();
    {
      // The audio thread's view with the logger installed and its filter built.
      test_support::AllocationScope scope;
      // Both the check and the write, formatting included, must get by without a heap allocation.
      const bool on = rt::rt_log_enabled(Level::Error, "brimlet::audio");
      rt::write_rt_log(Level::Error, "brimlet::audio", "process failed: {}", 7);
      if (!on || scope.count() != 0) return 11;
    }
    // The target is 97 bytes long, 95 letters and one two-byte character. The test relies on a
    // limit of 96 bytes: the cut keeps C3 and loses A9, so the target is no longer valid UTF-8 and
    // is shown as "<invalid utf8>".
    rt::write_rt_log(Level::Warn, std::string(95, 'x') + "\xC3\xA9", "cut target");
    // The flush has to cover both ways in, the queued lines and the realtime ring.
    if (!flush_pending_logs_blocking().ok()) return 6;

    // Everything before the flush is in the file now, while the writer still runs.
    const std::string text = read_file(*current_log_file());
    for (int t = 0; t < 4; ++t) {
      for (int n = 0; n < 25; ++n) {
        // The newline in the pattern keeps "n2" from also matching "n20" to "n24", so a count of 1
        // means the line was neither lost nor doubled.
        if (count_of(text, fmt::format("] queued t{} n{}\n", t, n)) != 1) return 7;
      }
    }
    // Realtime lines have a different time stamp from ordinary ones and carry their ring sequence
    // number, which is left open here.
    const std::regex rt_line(
        R"(\[\d{8}_\d{6}_\d{3} ERROR brimlet::audio\] \[rt\] seq=\d+ process failed: 7\n)");
    if (!std::regex_search(text, rt_line)) return 8;
    if (text.find(" WARN <invalid utf8>] [rt] seq=") == std::string::npos) return 9;
    // Giving up the last instance must switch realtime logging off again.
    guard.reset();
    return rt::rt_log_enabled(Level::Error, "x") ? 10 : 0;
  });
  EXPECT_EQ(rc, 0) << read_file(latest());
}

TEST_F(FileLoggerTest, FullQueueLosesLinesAndTheWriterCountsThem) {
  constexpr int kLines = 8000;
  const int rc = run_child(env(), err(), [] {
    auto runtime = configure_plugin(kProduct);
    if (!runtime) return 1;
    // Written before the writer thread exists, so the log file is already open when standard error
    // is replaced.
    ZLOG_INFO("brimlet", "file open");
    // Standard error becomes a pipe nobody reads yet: the writer blocks once it is full.
    int fds[2];
    // Once the spare descriptor is closed below, standard error is the pipe's one write end, and
    // closing it later gives the reader its end of file.
    if (pipe(fds) != 0 || dup2(fds[1], STDERR_FILENO) < 0) return 2;
    ::close(fds[1]);
    auto guard = runtime->retain_instance();
    // Nobody reads the pipe during this loop. It fills, the writer blocks on standard error, the
    // queue fills behind it and further lines are dropped.
    for (int n = 0; n < kLines; ++n) ZLOG_INFO("brimlet", "line {}", n);
    // The reader must be running before the guard is released: releasing waits for the writer,
    // which would otherwise stay blocked on the full pipe.
    std::thread reader([fd = fds[0]] {
      char buffer[4096];
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
    });
    guard.reset();  // waits until the writer has written what it holds
    ::close(STDERR_FILENO);
    // The close above removed the last write end, so read returns 0 once the pipe is empty and the
    // thread can be joined.
    reader.join();
    return 0;
  });
  ASSERT_EQ(rc, 0);
  const std::string text = read_file(latest());
  const size_t written = count_of(text, "] line ");
  uint64_t dropped = 0;
  const std::regex report(R"(\[zorv_log\] dropped (\d+) async file log records\n)");
  // Drops may be reported in several lines over the run, so their counts are added up.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), report); it != std::sregex_iterator(); ++it) {
    dropped += std::stoull((*it)[1]);
  }
  // Without this the test would also pass if the queue had never filled.
  EXPECT_GT(dropped, 0u);
  // A line is either in the file or in a drop count: 5000 written lines would need reports adding
  // up to 3000.
  EXPECT_EQ(written + dropped, static_cast<size_t>(kLines));
}

TEST_F(FileLoggerTest, FailingOrClosedStderrDoesNotCostTheFileItsLines) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "/dev/full");
    TempDir dir;
    const int rc = run_child({dir.path().string(), std::nullopt, std::nullopt}, err(), [closed] {
      if (closed) {
        ::close(STDERR_FILENO);
      } else {
        // /dev/full opens normally, but writes to it fail with "no space left", which stands for a
        // standard error that is present but broken.
        const int full = ::open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, STDERR_FILENO) < 0) return 1;
      }
      auto runtime = configure_plugin(kProduct);
      if (!runtime) return 2;
      // No instance is held yet, so this line is written directly; the one after retain_instance
      // goes through the writer thread. Both ways must survive the bad standard error.
      ZLOG_INFO("brimlet", "sync line");
      auto guard = runtime->retain_instance();
      ZLOG_INFO("brimlet", "async line");
      // With standard error closed the flush must succeed. With /dev/full either result is
      // accepted, since what counts is that the lines are in the file.
      return flush_pending_logs_blocking().ok() || !closed ? 0 : 3;
    });
    ASSERT_EQ(rc, 0);
    const std::string text = read_file(dir.path() / "Brimlet Pro Latest.log");
    // A count of 1 also rules out a mix-up: after the close, descriptor 2 is free and a later open
    // can be given it, so text meant for standard error could land in the log a second time.
    EXPECT_EQ(count_of(text, "] sync line\n"), 1u) << text;
    EXPECT_EQ(count_of(text, "] async line\n"), 1u) << text;
  }
}

TEST_F(FileLoggerTest, FatalTextReachesTheLogFile) {
  const int rc = run_child(env(), err(), [] {
    if (!configure_plugin(kProduct)) return 1;
    ZLOG_INFO("brimlet", "before");
    // Ends the process by abort, so the body needs no return after it, and no flush follows: the
    // text has to be in the file before the process dies.
    base::fatal("CoreDevice mutex poisoned");
  });
  // SIGABRT is 6 on Linux, so wait_child gives 134.
  EXPECT_EQ(rc, 128 + SIGABRT);
  EXPECT_NE(read_file(latest()).find("Z ERROR base::fatal] CoreDevice mutex poisoned\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zorv_log::file_logger
