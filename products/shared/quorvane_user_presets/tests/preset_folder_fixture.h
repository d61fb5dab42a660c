// A fresh private folder per test for the preset file, and the log capture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quorvane_product_data/atomic_file.h"
#include "zorv_log/log_capture.h"

class PresetFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "user_presets_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    logs_.take();
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path folder() const { return root_ / "Quorvane" / "Test"; }
  std::filesystem::path file() const { return folder() / "user_presets.json"; }
  void write_file(const std::string& text) {
    std::filesystem::create_directories(folder());
    ASSERT_TRUE(quorvane_product_data::replace_file(file(), text).ok());
  }
  std::string read_file() const { return quorvane_product_data::read_whole_file(file()).value(); }
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(folder())) return out;
    for (const auto& e : std::filesystem::directory_iterator(folder()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> log_messages() {
    std::vector<std::string> out;
    for (auto& r : logs_.take()) {
      EXPECT_EQ(r.target, "quorvane_user_presets::file");
      out.push_back(r.message);
    }
    return out;
  }

  std::filesystem::path root_;
  zorv_log::LogCapture logs_;
};
