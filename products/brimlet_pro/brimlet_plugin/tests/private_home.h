// Points HOME at a fresh temporary folder for the life of the object, so that a device built
// in a test reads and writes no real user files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace brimlet_plugin::testing {

class PrivateHome {
 public:
  PrivateHome() {
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    std::string pattern = (std::filesystem::temp_directory_path() / "brimlet_plugin_XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    ::setenv("HOME", root_.c_str(), 1);
  }
  ~PrivateHome() {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    else ::unsetenv("HOME");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  std::optional<std::string> old_home_;
  std::filesystem::path root_;
};

}  // namespace brimlet_plugin::testing
