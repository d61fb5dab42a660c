// Test helper: a test run by root acts as an ordinary user, so that file modes apply to the
// device's file work as they do for a user.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace brimlet_core_device::fixtures {

// The effective user and group of the whole process (every thread) become `user`'s for the
// guard's life; back to root afterwards.
class AsUser {
 public:
  explicit AsUser(const passwd& user) {
    EXPECT_EQ(::setegid(user.pw_gid), 0);
    EXPECT_EQ(::seteuid(user.pw_uid), 0);
  }
  ~AsUser() {
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
  }
  AsUser(const AsUser&) = delete;
  AsUser& operator=(const AsUser&) = delete;
};

// Run by root: the folder `root` and all in it become the user nobody's, as a user's folders
// are the user's own, and `as` makes the process act as nobody. False when there is no such
// user; nothing to do otherwise.
inline bool act_as_a_user(const std::filesystem::path& root, std::optional<AsUser>& as) {
  if (::geteuid() != 0) return true;
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return false;
  EXPECT_EQ(::chown(root.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    EXPECT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  as.emplace(*nobody);
  return true;
}

}  // namespace brimlet_core_device::fixtures
