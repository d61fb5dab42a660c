// The support file collects the process's log files, so the binary that builds one installs
// the process's file logger once, writing into a folder of its own (which lives as long as the
// binary runs).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "zorv_log/file_logger.h"

namespace {

class InstalledFileLogger : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string templ =
        (std::filesystem::temp_directory_path() / "brimlet_device_logs_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
    guard_ = zorv_log::file_logger::configure_standalone(
        {zorv_log::LogLocationMode::Folder, folder_.c_str(), "Brimlet Pro", ""});
    ASSERT_NE(guard_, nullptr);
  }
  void TearDown() override {
    guard_.reset();
    std::filesystem::remove_all(folder_);
  }

 private:
  std::string folder_;
  std::unique_ptr<zorv_log::file_logger::AsyncFileLoggerGuard> guard_;
};

const auto* const kInstalled = ::testing::AddGlobalTestEnvironment(new InstalledFileLogger);

}  // namespace
