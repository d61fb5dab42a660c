#include "user_dirs/user_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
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

// Owned by this user and writable by nobody else: nobody else can plant or swap files in it.
bool is_private_folder(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0022) == 0;
}

// What to do with a folder of ours that others may write into: inside the user's own home it
// can only be the user's doing (tighten it); in a shared folder others may already have put
// files in it (refuse it).
enum class LooseMode { Tighten, Refuse };

// `dir` made with mode 0700 when missing; an existing entry must be a folder of this user
// itself, not a link planted elsewhere.
base::Result<fs::path, std::string> private_subfolder(const fs::path& dir, LooseMode loose) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::err(dir.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return base::err(dir.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return base::err(dir.string() + " is not a folder of this user");
  }
  if ((st.st_mode & 0077) != 0) {
    if (loose == LooseMode::Refuse) return base::err(dir.string() + " is open to other users");
    if (::chmod(dir.c_str(), 0700) != 0) return base::err(dir.string() + ": " + std::strerror(errno));
  }
  return dir;
}

}  // namespace

std::optional<fs::path> state_home() { return xdg_home("XDG_STATE_HOME", ".local/state"); }
std::optional<fs::path> config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> data_home() { return xdg_home("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> cache_home() { return xdg_home("XDG_CACHE_HOME", ".cache"); }
std::optional<fs::path> runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

base::Result<fs::path, std::string> per_user_temp_dir() {
  for (const char* variable : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
    const std::optional<fs::path> base = absolute_env(variable);
    if (!base) continue;
    if (is_private_folder(*base)) return *base;
    // A shared folder such as /tmp: our own folder inside it, checked on every call, since
    // anyone may have put something under that name.
    auto ours = private_subfolder(*base / ("quorvane-" + std::to_string(::geteuid())),
                                  LooseMode::Refuse);
    if (ours.ok()) return ours;
  }
  auto cache = cache_home();
  if (!cache) return base::err(std::string("$HOME is not set"));
  std::error_code ec;
  fs::create_directories(*cache, ec);
  if (ec) return base::err(cache->string() + ": " + ec.message());
  return private_subfolder(*cache / "quorvane-tmp", LooseMode::Tighten);
}

}  // namespace user_dirs
