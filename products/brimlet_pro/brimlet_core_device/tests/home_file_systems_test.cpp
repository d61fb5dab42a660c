// Settings changes and preset saves on the file systems a home folder may live on, played
// through the edit lock's calls: one that refuses file locks on the files themselves (an NFS
// home refuses an exclusive lock through a descriptor that is not open for writing, others
// answer otherwise), and one on which a lock file cannot be made now and then (a FUSE home with
// a lock-file cleaner) or not at all (its folder removed). Every change answered ok is stored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "as_user.h"
#include "brimlet_core_device/request_envelope.h"
#include "brimlet_core_device/request_kinds.h"
#include "outcome.h"
#include "quorvane_product_data/edit_lock.h"
#include "run_together.h"
#include "zorv_log/log_capture.h"

namespace brimlet_core_device {
namespace {

namespace fs = std::filesystem;
namespace rq = requests;
using core_device_interface::DeviceRequest;
using fixtures::outcome;
using fixtures::run_together;
using quorvane_product_data::LockCalls;
using quorvane_product_data::system_lock_calls;

// The played file system's calls in the edit lock's place for a test's life.
class PlayedFileSystem {
 public:
  explicit PlayedFileSystem(LockCalls calls) { quorvane_product_data::set_lock_calls(calls); }
  ~PlayedFileSystem() { quorvane_product_data::set_lock_calls(system_lock_calls()); }
  PlayedFileSystem(const PlayedFileSystem&) = delete;
  PlayedFileSystem& operator=(const PlayedFileSystem&) = delete;
};

// The user's files as a change finds them, and what two settings changes (the crash-report
// opt-out among them) and preset saves leave in them.
class HomeFileSystemsTest : public fixtures::DeviceTest {
 protected:
  void write_existing_files() {
    write_data_file("settings.json", R"({"schema_version": 5})");
    write_data_file("user_presets.json", R"({"schema_version": 2, "presets": []})");
  }
  static std::vector<DeviceRequest> settings_changes() {
    std::vector<DeviceRequest> changes;
    changes.push_back(rq::into_device_request<rq::SetDiagnosticSettings>({false}));
    changes.push_back(
        rq::into_device_request<rq::SetFrameRate>({settings::BrimletFrameRate::Fps60}));
    return changes;
  }
  void expect_stored(const std::vector<std::string>& preset_names) {
    const std::string stored_settings = read_data_file("settings.json");
    for (const char* setting : {R"("crash_reporting_consent": false)", R"("frame_rate": 60)"}) {
      EXPECT_NE(stored_settings.find(setting), std::string::npos) << stored_settings;
    }
    const std::string stored_presets = read_data_file("user_presets.json");
    for (const std::string& name : preset_names) {
      EXPECT_NE(stored_presets.find("\"name\": \"" + name + "\""), std::string::npos)
          << stored_presets;
    }
  }
};

std::string path_of(int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

// Which locks the file system refuses.
enum class Refuses {
  NotOpenForWriting,  // any taken through a descriptor that is not open for writing (NFS)
  Files,              // any on the files themselves, the lock files' aside
  NewFilesOnly,       // only those on a change's new file, before it takes the name
};

struct Refusal {
  const char* name;
  Refuses what;
  int error;
  bool warned;  // whether a change goes on without the file's lock
  bool read_only_files = false;  // the user's files may not be written (mode 0444)
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

std::atomic<const Refusal*> g_refusal{nullptr};

int refusing_try_lock(int fd) {
  const Refusal& refusal = *g_refusal.load();
  const std::string path = path_of(fd);
  bool refused = false;
  switch (refusal.what) {
    case Refuses::NotOpenForWriting:
      refused = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
      break;
    case Refuses::Files:
      refused = !path.ends_with(".lock");
      break;
    case Refuses::NewFilesOnly:
      refused = path.find(".tmp-") != std::string::npos;
      break;
  }
  if (!refused) return system_lock_calls().try_lock(fd);
  errno = refusal.error;
  return -1;
}

class RefusedFileLocks : public HomeFileSystemsTest,
                         public ::testing::WithParamInterface<Refusal> {};

// Two settings changes (the crash-report opt-out among them) and two preset saves of existing
// files: all stored, and each folder's refusal warned about once, naming the file; the lock
// files still keep changes of several processes apart.
TEST_P(RefusedFileLocks, EveryChangeIsStoredAndEachFolderIsWarnedAboutOnce) {
  const Refusal& refusal = GetParam();
  write_existing_files();
  std::optional<fixtures::AsUser> unprivileged;
  if (refusal.read_only_files) {
    for (const char* file : {"settings.json", "user_presets.json"}) {
      fs::permissions(data_file(file), fs::perms::owner_read | fs::perms::group_read |
                                           fs::perms::others_read);
    }
    if (!fixtures::act_as_a_user(home().parent_path(), unprivileged)) {
      GTEST_SKIP() << "running as root and there is no user nobody";
    }
  }
  auto built = make_device();
  zorv_log::LogCapture logs;
  g_refusal = &refusal;
  PlayedFileSystem played({refusing_try_lock, system_lock_calls().open_lock_file});

  // One after the other, each on its own.
  std::vector<DeviceRequest> changes = settings_changes();
  for (const char* name : {"first", "second"}) {
    changes.push_back(rq::into_device_request<rq::SaveUserPreset>({name}));
  }
  for (auto& change : changes) {
    EXPECT_EQ(outcome(run_together(built, {std::move(change)}).front()), "ok");
  }
  expect_stored({"first", "second"});

  std::vector<std::string> warnings;
  for (const auto& record : logs.take()) {
    if (record.level == zorv_log::Level::Warn &&
        record.target == "quorvane_product_data::edit_lock") {
      warnings.push_back(record.message);
    }
  }
  std::vector<std::string> expected;
  if (refusal.warned) {
    for (const char* file : {"settings.json", "user_presets.json"}) {
      expected.push_back("file locks are refused on " + data_file(file).string() + ": " +
                         std::strerror(refusal.error) +
                         "; changes of the files in its folder are still kept apart through "
                         "their lock files");
    }
  }
  EXPECT_EQ(warnings, expected);
}

INSTANTIATE_TEST_SUITE_P(
    HomeFileSystems, RefusedFileLocks,
    ::testing::Values(Refusal{"EBADF", Refuses::Files, EBADF, true},
                      Refusal{"EINVAL", Refuses::Files, EINVAL, true},
                      Refusal{"ENOLCK", Refuses::Files, ENOLCK, true},
                      Refusal{"EOPNOTSUPP", Refuses::Files, EOPNOTSUPP, true},
                      Refusal{"ENOSYS", Refuses::Files, ENOSYS, true},
                      Refusal{"OnlyTheNewFile", Refuses::NewFilesOnly, ENOLCK, true},
                      // Every file is locked through a descriptor open for writing...
                      Refusal{"NfsRule", Refuses::NotOpenForWriting, EBADF, false},
                      // ...that may be written: a read-only one is locked through one open for
                      // reading, which NFS refuses.
                      Refusal{"NfsRuleReadOnlyFiles", Refuses::NotOpenForWriting, EBADF, true,
                              true}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// How lock files fail to be made: every other one as another process removes it (a FUSE home
// under a lock-file cleaner), or every one as their folder was removed.
std::atomic<int> g_lock_file_opens{0};
std::atomic<bool> g_folder_removed{false};

int now_and_then_missing(const char* path, int flags) {
  if (g_lock_file_opens.fetch_add(1) % 2 == 0) {
    errno = ENOENT;
    return -1;
  }
  return system_lock_calls().open_lock_file(path, flags);
}

int folder_removed(const char* path, int flags) {
  std::error_code ec;
  fs::remove_all(fs::path(path).parent_path(), ec);
  g_folder_removed = true;
  return system_lock_calls().open_lock_file(path, flags);
}

class LockFilesRemoved : public HomeFileSystemsTest {};

// Sent together, as an editor's burst: every change stored.
TEST_F(LockFilesRemoved, ALockFileMissingNowAndThenIsMadeAgainAndEveryChangeIsStored) {
  write_existing_files();
  auto built = make_device();
  PlayedFileSystem played({system_lock_calls().try_lock, now_and_then_missing});
  std::vector<DeviceRequest> requests = settings_changes();
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) {
    names.push_back("preset " + std::to_string(i));
    requests.push_back(rq::into_device_request<rq::SaveUserPreset>({names.back()}));
  }
  for (auto& answer : run_together(built, std::move(requests))) EXPECT_EQ(outcome(answer), "ok");
  EXPECT_GE(g_lock_file_opens.load(), 10);
  expect_stored(names);
}

// The folder gone for good: both changes fail within their patience, naming the lock file.
TEST_F(LockFilesRemoved, ALockFileThatCannotBeMadeFailsTheChangeWithinItsPatience) {
  write_existing_files();
  auto built = make_device();
  PlayedFileSystem played({system_lock_calls().try_lock, folder_removed});
  std::vector<DeviceRequest> requests;
  requests.push_back(rq::into_device_request<rq::SetDiagnosticSettings>({false}));
  requests.push_back(rq::into_device_request<rq::SaveUserPreset>({"lost"}));
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> answers;
  for (auto& answer : run_together(built, std::move(requests))) answers.push_back(outcome(answer));
  const auto took = std::chrono::steady_clock::now() - started;

  ASSERT_TRUE(g_folder_removed.load());
  const std::string missing = ": No such file or directory";
  EXPECT_EQ(answers, (std::vector<std::string>{
                         "INTERNAL: Failed to save Brimlet global settings: " +
                             data_file("settings.json").string() + ": " +
                             (config_dir() / ".settings.json.lock").string() + missing,
                         "INTERNAL: Failed to save Brimlet Pro user presets: " +
                             data_file("user_presets.json").string() + ": " +
                             (data_dir() / ".user_presets.json.lock").string() + missing,
                     }));
  // Patience, and a loaded machine's margin.
  EXPECT_LT(took, quorvane_product_data::EditLock::kPatience + std::chrono::seconds(5));
}

}  // namespace
}  // namespace brimlet_core_device
