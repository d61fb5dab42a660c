// Test fixture: a fresh HOME and TMPDIR per test, both inside one private temporary folder,
// with the old values put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

class UserFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "brimlet_home_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "tmp");
    save("HOME", old_home_);
    save("TMPDIR", old_tmpdir_);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    restore("HOME", old_home_);
    restore("TMPDIR", old_tmpdir_);
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path data_dir() const {
    return home() / "Library" / "Application Support" / "Quorvane" / "Brimlet Pro";
  }

 private:
  static void save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = ::getenv(name)) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) ::setenv(name, slot->c_str(), 1);
    else ::unsetenv(name);
  }
  std::filesystem::path root_;
  std::optional<std::string> old_home_;
  std::optional<std::string> old_tmpdir_;
};
