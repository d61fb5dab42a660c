// Sets or clears environment variables for the life of one object and puts the old values
// back afterwards, so that a test can choose HOME, TMPDIR or the XDG folders. Test-only; the
// environment is process-wide, so only on the test's own thread with no other thread reading.
#pragma once

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace test_support {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) apply(name.c_str(), value ? value->c_str() : nullptr);
  }

  // A null value clears the variable.
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = ::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    apply(name, value);
  }

 private:
  static void apply(const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace test_support
