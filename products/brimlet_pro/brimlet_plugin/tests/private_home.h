// Points HOME at a fresh temporary folder for the life of the object, with the XDG folder
// variables cleared, so that a device built in a test reads and writes no real user files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "test_support/scoped_env.h"

namespace brimlet_plugin::testing {

class PrivateHome {
 public:
  PrivateHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brimlet_plugin_XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    env_.set("HOME", root_.c_str());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_CACHE_HOME"}) {
      env_.set(name, nullptr);
    }
  }
  ~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  test_support::ScopedEnv env_;
  std::filesystem::path root_;
};

}  // namespace brimlet_plugin::testing
