#include "user_dirs/user_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace user_dirs {
namespace fs = std::filesystem;
namespace {

// The base-directory rules ignore relative values: they would depend on the host's working
// folder.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> xdg_home(const char* variable, const char* home_relative) {
  if (auto dir = absolute_env(variable)) return dir;
  if (auto home = absolute_env("HOME")) return *home / home_relative;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> state_home() { return xdg_home("XDG_STATE_HOME", ".local/state"); }
std::optional<fs::path> config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> data_home() { return xdg_home("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> cache_home() { return xdg_home("XDG_CACHE_HOME", ".cache"); }
std::optional<fs::path> runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

base::Result<fs::path, std::string> per_user_temp_dir() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] != '\0') {
    return fs::path(tmp);
  }
  if (auto runtime = runtime_dir()) return *runtime;
  auto cache = cache_home();
  if (!cache) return base::err(std::string("$HOME is not set"));
  std::error_code ec;
  fs::create_directories(*cache, ec);
  if (ec) return base::err(cache->string() + ": " + ec.message());
  fs::path dir = *cache / "quorvane-tmp";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::err(dir.string() + ": " + std::strerror(errno));
  }
  // An existing entry must be our own private folder, not a link planted elsewhere.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return base::err(dir.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return base::err(dir.string() + " is not a folder of this user");
  }
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return base::err(dir.string() + ": " + std::strerror(errno));
  }
  return dir;
}

}  // namespace user_dirs
