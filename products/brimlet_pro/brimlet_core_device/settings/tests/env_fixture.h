// Test fixture: a fresh HOME and TMPDIR per test, both inside one private temporary folder,
// the XDG folder variables cleared so that the defaults below HOME apply, and the old values
// put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "test_support/scoped_env.h"

class UserFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "brimlet_home_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "tmp");
    env_.set("HOME", (root_ / "home").c_str());
    env_.set("TMPDIR", (root_ / "tmp").c_str());
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      env_.set(name, nullptr);
    }
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path tmp() const { return root_ / "tmp"; }
  // Where the user presets go.
  std::filesystem::path data_dir() const {
    return home() / ".local" / "share" / "Quorvane" / "Brimlet Pro";
  }
  // Where settings.json goes.
  std::filesystem::path config_dir() const {
    return home() / ".config" / "Quorvane" / "Brimlet Pro";
  }

  test_support::ScopedEnv env_;

 private:
  std::filesystem::path root_;
};
