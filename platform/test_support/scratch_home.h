// A home of the test's own: HOME and the XDG base directories (config, data, state, cache and
// the runtime folder) point into a fresh temporary folder for the life of the object, laid out
// as below a real home, so that what the test runs (a device, the plug-in, the editor host and
// the web engine it starts) reads and writes none of the real user's folders. The folder is
// removed afterwards. Test-only; the environment is process-wide, so only on the test's own
// thread with no other thread reading it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "test_support/scoped_env.h"

namespace test_support {

class ScratchHome {
 public:
  ScratchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "scratch_home_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ::abort();
    root_ = pattern;
    env_.set("HOME", root_.c_str());
    for (const auto& [name, folder] : {std::pair{"XDG_CONFIG_HOME", ".config"},
                                       {"XDG_DATA_HOME", ".local/share"},
                                       {"XDG_STATE_HOME", ".local/state"},
                                       {"XDG_CACHE_HOME", ".cache"}}) {
      env_.set(name, (root_ / folder).c_str());
    }
    // The runtime folder must exist, and be this user's alone, to be used at all.
    const std::filesystem::path runtime = root_ / ".runtime";
    ::mkdir(runtime.c_str(), 0700);
    env_.set("XDG_RUNTIME_DIR", runtime.c_str());
  }
  ~ScratchHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  const std::filesystem::path& path() const { return root_; }

 private:
  ScopedEnv env_;
  std::filesystem::path root_;
};

}  // namespace test_support
