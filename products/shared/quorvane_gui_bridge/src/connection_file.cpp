#include "quorvane_gui_bridge/connection_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"
#include "net/tcp.h"
#include "net/unique_fd.h"
#include "user_dirs/user_dirs.h"
#include "zorv_log/log.h"

namespace quorvane_gui_bridge {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "quorvane_gui_bridge::connection_file";
// The stale scan runs while the GUI thread waits, so it is bounded: all probes of one scan
// share one time-out, and a scan looks at a limited number of files (the rest wait for the
// next bridge to start).
constexpr std::chrono::milliseconds kProbeTimeout{100};
constexpr size_t kMaxFilesRead = 256;
constexpr size_t kMaxProbes = 32;
constexpr off_t kMaxFileSize = 64 << 10;

std::string system_text(int error) { return std::strerror(error); }
std::string failed(const fs::path& path) { return path.string() + ": " + system_text(errno); }

// The folder, opened without following a link, after making sure it is ours; left 0700.
base::Result<net::UniqueFd, std::string> open_private_folder(const fs::path& folder) {
  std::error_code ignored;  // a missing parent shows up as the mkdir's error
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ignored);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return base::err(failed(folder));
  struct stat seen {};
  if (::lstat(folder.c_str(), &seen) != 0) return base::err(failed(folder));
  if (S_ISLNK(seen.st_mode)) return base::err(folder.string() + " is a symbolic link");
  if (!S_ISDIR(seen.st_mode)) return base::err(folder.string() + " is not a folder");
  if (seen.st_uid != ::geteuid()) return base::err(folder.string() + " belongs to another user");
  net::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid() && errno == EACCES) {
    // Ours but closed to us too (mode 000, say): opened up to us alone through a handle that
    // needs no permission (and follows no link), then opened for reading.
    net::UniqueFd handle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat held {};
    if (!handle.valid() || ::fstat(handle.get(), &held) != 0) return base::err(failed(folder));
    if (held.st_dev != seen.st_dev || held.st_ino != seen.st_ino) {
      return base::err(folder.string() + " changed while it was checked");
    }
    const std::string through = fmt::format("/proc/self/fd/{}", handle.get());
    if (::chmod(through.c_str(), 0700) != 0) return base::err(failed(folder));
    fd = net::UniqueFd(::openat(handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!fd.valid()) return base::err(failed(folder));
  // What was opened must be what was checked, not something swapped in meanwhile.
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return base::err(failed(folder));
  if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
    return base::err(folder.string() + " changed while it was checked");
  }
  // Ours, but perhaps opened up since (by hand, or made by an older version under another
  // umask): closed to others again before a token goes into it.
  if ((opened.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    return base::err(failed(folder));
  }
  return fd;
}

// A small regular file's bytes; none for anything else (a link, a pipe, a large file).
std::optional<std::string> read_small_file(int folder, const char* name) {
  net::UniqueFd fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > kMaxFileSize) {
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  while (bytes.size() <= static_cast<size_t>(kMaxFileSize)) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return std::nullopt;
}

// Files whose bridge no longer listens are left behind by processes that ended without
// stopping their bridge; the port a file names decides, not its process id.
void remove_stale_files(int folder_fd, const fs::path& folder) {
  DIR* listing = nullptr;
  if (int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    listing = ::fdopendir(fd);
    if (listing == nullptr) ::close(fd);
  }
  if (listing == nullptr) {
    ZLOG_DEBUG(kTarget, "Failed to list GUI browser connection files: {}", system_text(errno));
    return;
  }
  std::vector<std::string> names;
  std::vector<uint16_t> ports;
  size_t read = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (fs::path(entry->d_name).extension() != ".json") continue;
    if (read == kMaxFilesRead || ports.size() == kMaxProbes) break;
    ++read;
    std::optional<std::string> text = read_small_file(folder_fd, entry->d_name);
    if (!text) continue;
    auto value = json::parse(*text);
    if (!value.ok()) continue;
    auto info = ConnectionInfo::read(*value);
    if (!info.ok()) continue;
    names.emplace_back(entry->d_name);
    ports.push_back(info->port);
  }
  ::closedir(listing);

  const std::vector<bool> listening = net::probe_loopback_ports(ports, kProbeTimeout);
  for (size_t i = 0; i < names.size(); ++i) {
    if (listening[i]) continue;
    if (::unlinkat(folder_fd, names[i].c_str(), 0) != 0) {
      ZLOG_DEBUG(kTarget, "Failed to remove stale GUI browser connection file {}: {}",
                 (folder / names[i]).string(), system_text(errno));
    }
  }
}

base::Status<std::string> write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return base::err(failed(path));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return base::ok_status<std::string>();
}

}  // namespace

std::string ConnectionInfo::to_json() const {
  json::Object object;
  object.push_back("pid", pid);
  object.push_back("plugin_id", plugin_id);
  object.push_back("port", port);
  object.push_back("url", url);
  return json::write_compact(json::Value(std::move(object)));
}

base::Result<ConnectionInfo, json::Error> ConnectionInfo::read(const json::Value& value) {
  ConnectionInfo info;
  BASE_TRY(
      json::read_record(value, "ConnectionInfo",
                        {json::field("pid", info.pid), json::field("plugin_id", info.plugin_id),
                         json::field("port", info.port), json::field("url", info.url)},
                        {.allow_array = false}));
  return info;
}

base::Result<fs::path, std::string> connection_folder() {
  auto temporary = user_dirs::per_user_temp_dir();
  if (!temporary.ok()) return base::err(std::move(temporary).error());
  return *temporary / kConnectionFolderName;
}

base::Result<fs::path, std::string> write_connection_file(const fs::path& folder,
                                                          const ConnectionInfo& info) {
  auto opened = open_private_folder(folder);
  if (!opened.ok()) return base::err(std::move(opened).error());
  const int folder_fd = opened->get();
  remove_stale_files(folder_fd, folder);

  const std::string name = fmt::format("{}-{}.json", ::getpid(), info.port);
  const fs::path path = folder / name;
  const std::string bytes = info.to_json();
  // A leftover of ours under this name (an earlier process with the same id) is replaced;
  // anything else in the way is left alone and the write refused.
  struct stat existing {};
  if (::fstatat(folder_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(existing.st_mode) || existing.st_uid != ::geteuid()) {
      return base::err(path.string() + " exists and is not a file of this user");
    }
    if (::unlinkat(folder_fd, name.c_str(), 0) != 0) return base::err(failed(path));
  } else if (errno != ENOENT) {
    return base::err(failed(path));
  }
  net::UniqueFd file(::openat(folder_fd, name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return base::err(failed(path));
  // Exactly 0600, whatever the process's umask.
  base::Status<std::string> written = ::fchmod(file.get(), 0600) == 0
                                          ? write_all(file.get(), bytes, path)
                                          : base::err(failed(path));
  if (written.ok() && ::close(file.release()) != 0) {
    written = base::err(failed(path));
  }
  if (!written.ok()) {
    // No guard will ever own a file that failed half-way: it goes now.
    ::unlinkat(folder_fd, name.c_str(), 0);
    return base::err(std::move(written).error());
  }
  return path;
}

void remove_connection_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) {
    ZLOG_WARN(kTarget, "Failed to remove GUI browser connection file {}: {}", path.string(),
              system_text(errno));
  }
}

}  // namespace quorvane_gui_bridge
