#include "quorvane_gui_bridge/connection_file.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include "json/parse.h"
#include "net/tcp.h"
#include "scratch.h"
#include "zorv_log/log_capture.h"

namespace quorvane_gui_bridge {
namespace {

namespace fs = std::filesystem;

using testing::mode_of;
using testing::read_file;
using testing::write_file;

// The bridge's folder as the bridge makes it: this user's only.
void make_private_folder(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

// A loopback port where nothing listens: one the system just handed out and took back.
uint16_t closed_port() {
  auto listener = net::listen_loopback();
  EXPECT_TRUE(listener.ok());
  return *net::local_port(listener->get());
}

std::string record(uint16_t port) {
  return ConnectionInfo{1, "p", port, fmt::format("ws://127.0.0.1:{}/?token=t", port)}.to_json();
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(ConnectionFile, OnePrivateFileInAPrivateFolderRemovedWithItsGuard) {
  testing::Scratch scratch;
  zorv_log::LogCapture logs;
  const fs::path folder = scratch.path() / "parent" / "quorvane_gui_bridge";
  ConnectionInfo info{4711, "com.quorvane.brimlet-pro", 52144,
                      "ws://127.0.0.1:52144/?token=0f6a54c2-8d0e-4a7b-9c1d-2e3f4a5b6c7d"};
  auto written = write_connection_file(folder, info);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, folder / fmt::format("{}-52144.json", ::getpid()));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(*written), 0600u);
  EXPECT_EQ(read_file(*written),
            R"({"pid":4711,"plugin_id":"com.quorvane.brimlet-pro","port":52144,)"
            R"("url":"ws://127.0.0.1:52144/?token=0f6a54c2-8d0e-4a7b-9c1d-2e3f4a5b6c7d"})");
  auto read_back = ConnectionInfo::read(*json::parse(read_file(*written)));
  ASSERT_TRUE(read_back.ok());
  EXPECT_EQ(read_back->to_json(), info.to_json());

  // Our folder opened up to others is closed again before the token goes in; a leftover of
  // ours under the same name is replaced; the file is 0600 whatever the umask.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  info.plugin_id = "second";
  const mode_t old_mask = ::umask(0277);
  auto again = write_connection_file(folder, info);
  ::umask(old_mask);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *written);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(*again), 0600u);
  EXPECT_NE(read_file(*again).find(R"("plugin_id":"second")"), std::string::npos);

  { ConnectionFileGuard guard(*again); }
  EXPECT_FALSE(fs::exists(*again));
  // Deleted by hand before the guard goes: a warning and nothing else.
  { ConnectionFileGuard guard(*again); }
  EXPECT_TRUE(logs.contains(
      fmt::format("Failed to remove GUI browser connection file {}: No such file or directory",
                  again->string())));
}

TEST(ConnectionFile, FilesOfBridgesThatAreGoneAreRemovedAndNothingElse) {
  testing::Scratch scratch;
  const fs::path folder = scratch.path() / "quorvane_gui_bridge";
  make_private_folder(folder);
  auto live = net::listen_loopback();
  ASSERT_TRUE(live.ok());
  const uint16_t live_port = *net::local_port(live->get());
  const uint16_t gone = closed_port();
  write_file(folder / "1-gone.json", record(gone));
  write_file(folder / "2-live.json", record(live_port));
  write_file(folder / "3-upper.JSON", record(gone));
  write_file(folder / "4-text.json", "not json");
  write_file(folder / "5-no-url.json",
             R"({"pid":1,"plugin_id":"p","port":)" + std::to_string(gone) + "}");
  write_file(folder / "6-padded.json", " " + record(gone) + "\n");
  write_file(scratch.path() / "elsewhere.json", record(gone));
  fs::create_symlink(scratch.path() / "elsewhere.json", folder / "7-link.json");

  auto written = write_connection_file(folder, ConnectionInfo{1, "p", live_port, "u"});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(names_in(folder),
            (std::set<std::string>{"2-live.json", "3-upper.JSON", "4-text.json", "5-no-url.json",
                                   "7-link.json", written->filename().string()}));
  EXPECT_TRUE(fs::exists(scratch.path() / "elsewhere.json"));  // a link is never followed

  // The probe reached the live bridge as an ordinary connection, and left again.
  auto probe = net::accept_connection(live->get());
  ASSERT_TRUE(probe.ok());
  char byte = 0;
  EXPECT_EQ(::recv(probe->get(), &byte, 1, 0), 0);
}

TEST(ConnectionFile, OneWriteProbesABoundedNumberOfFiles) {
  testing::Scratch scratch;
  const fs::path folder = scratch.path() / "quorvane_gui_bridge";
  make_private_folder(folder);
  for (int i = 0; i < 40; ++i)
    write_file(folder / fmt::format("{}-stale.json", i), record(closed_port()));
  auto live = net::listen_loopback();
  ASSERT_TRUE(live.ok());
  const uint16_t live_port = *net::local_port(live->get());
  ASSERT_TRUE(write_connection_file(folder, ConnectionInfo{1, "p", live_port, "u"}).ok());
  EXPECT_EQ(names_in(folder).size(), 40u - 32u + 1u);  // the rest wait for the next bridge
  ASSERT_TRUE(write_connection_file(folder, ConnectionInfo{1, "p", live_port, "u"}).ok());
  EXPECT_EQ(names_in(folder).size(), 1u);
}

TEST(ConnectionFile, FoldersAndFilesThatAreNotOursAreRefused) {
  testing::Scratch scratch;
  const ConnectionInfo info{1, "p", 9, "u"};
  const fs::path real = scratch.path() / "real";
  fs::create_directories(real);

  const fs::path linked = scratch.path() / "linked";
  fs::create_symlink(real, linked);
  EXPECT_EQ(write_connection_file(linked, info).error(), linked.string() + " is a symbolic link");
  EXPECT_TRUE(fs::is_empty(real));

  const fs::path plain_file = scratch.path() / "plain";
  write_file(plain_file, "x");
  EXPECT_EQ(write_connection_file(plain_file, info).error(),
            plain_file.string() + " is not a folder");

  // Something of ours already at the file's name that is not a plain file stays as it is.
  const fs::path folder = scratch.path() / "quorvane_gui_bridge";
  const fs::path own_name = folder / fmt::format("{}-9.json", ::getpid());
  make_private_folder(folder);
  fs::create_symlink(real / "target", own_name);
  EXPECT_EQ(write_connection_file(folder, info).error(),
            own_name.string() + " exists and is not a file of this user");
  EXPECT_FALSE(fs::exists(real / "target"));

  if (::geteuid() == 0) {  // only root can hand a folder to another user
    const fs::path foreign = scratch.path() / "foreign";
    fs::create_directories(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(write_connection_file(foreign, info).error(),
              foreign.string() + " belongs to another user");
  }
}

// Whatever mode a folder of the user's own has, even one that keeps the user out (000), it is
// made the user's alone again. As a user, not as root, whom no mode keeps out: under root the
// user is played by "nobody" in a child process.
TEST(ConnectionFile, AFolderOfTheUsersOwnBecomesPrivateWhateverItsMode) {
  testing::Scratch scratch;
  const passwd* nobody = ::getpwnam("nobody");
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::chown(scratch.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    if (as_root && (::setgroups(0, nullptr) != 0 || ::setresgid(nobody->pw_gid, nobody->pw_gid,
                                                                 nobody->pw_gid) != 0 ||
                    ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)) {
      _exit(2);
    }
    std::string failures;
    for (const mode_t mode : {0000, 0100, 0400, 0500, 0755, 0777}) {
      const fs::path folder = scratch.path() / fmt::format("{:04o}", mode) / "quorvane_gui_bridge";
      std::error_code ec;
      fs::create_directories(folder, ec);
      ::chmod(folder.c_str(), mode);
      auto written = write_connection_file(folder, ConnectionInfo{1, "p", 9, "u"});
      struct stat st {};
      const bool private_now = ::lstat(folder.c_str(), &st) == 0 && (st.st_mode & 07777) == 0700;
      if (!written.ok() || !private_now) {
        failures += fmt::format("mode {:04o}: {} now {:04o}\n", mode,
                                written.ok() ? "written" : written.error(), st.st_mode & 07777);
      }
    }
    (void)!::write(report[1], failures.data(), failures.size());
    _exit(0);
  }
  ::close(report[1]);
  std::string failures;
  char buffer[4096];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) failures.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace quorvane_gui_bridge
