#include "sylk_remote/editor_host_copy.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "base/file_content.h"
#include "user_dirs/user_dirs.h"

namespace sylk_remote {
namespace {

constexpr std::string_view kPrefix = "editor-host-";
constexpr std::string_view kTemporaryPrefix = ".tmp-";

// FNV-1a over the bytes: names the copy, so that another build's copy has another name.
std::string content_key(std::span<const uint8_t> image) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t byte : image) hash = (hash ^ byte) * 0x100000001b3ull;
  return fmt::format("{:016x}-{}", hash, image.size());
}

std::string errno_text(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

// A folder that only this user can reach: made 0700 when missing; refused when it is a
// symbolic link, another user's, or open to others.
base::Status<std::string> private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::err(errno_text("cannot make " + folder.string()));
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return base::err(errno_text("cannot read " + folder.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return base::err(folder.string() + " is not a private folder of this user");
  }
  return base::ok_status<std::string>();
}

// The copy at `path` opened for execution when it holds exactly `image`, owned by this user
// and not writable by others; -1 otherwise. Opened without waiting: a FIFO at the name must not
// hold the thread; like any other name that is not a regular file, it is refused by fstat
// before anything is read (and a fresh copy then replaces it).
int open_checked(const std::filesystem::path& path, std::span<const uint8_t> image) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
              (st.st_mode & 022) == 0 && static_cast<size_t>(st.st_size) == image.size();
  // Compared a piece at a time: the thread keeps no copy of the whole file.
  if (ours) {
    const auto same = base::file_holds_exactly(
        fd, {reinterpret_cast<const char*>(image.data()), image.size()});
    ours = same.ok() && *same;
  }
  if (!ours) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A name for a whole copy on its way to `name`, unique among this process's writers (two
// bundles of ours in one process may carry the same editor host).
std::filesystem::path temporary_name(const std::filesystem::path& folder, const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return folder / fmt::format("{}{}-{}-{}", kTemporaryPrefix, ::getpid(), counter++, name);
}

bool write_all(int fd, std::span<const uint8_t> bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0;
}

// Writes the copy to `path`. The file is written without a name and linked once whole, so
// that no other process ever meets it half written or a temporary file of it; where the file
// system has no unnamed files, or something that is not a good copy stands at the name, a whole
// copy moves to the name from a temporary one. When another process linked its copy first,
// that copy is used if it checks out.
base::Status<std::string> write_copy(std::span<const uint8_t> image,
                                     const std::filesystem::path& folder,
                                     const std::filesystem::path& path) {
  const std::string name = path.filename();
  std::optional<std::filesystem::path> temporary;
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0700);
  if (fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return base::err(errno_text("cannot write " + path.string()));
    }
    temporary = temporary_name(folder, name);
    fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return base::err(errno_text("cannot write " + temporary->string()));
  }
  if (!write_all(fd, image)) {
    const std::string why = errno_text("cannot write " + path.string());
    ::close(fd);
    if (temporary) ::unlink(temporary->c_str());
    return base::err(why);
  }
  if (!temporary) {
    const std::string self = fmt::format("/proc/self/fd/{}", fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      ::close(fd);
      return base::ok_status<std::string>();
    }
    if (errno != EEXIST) {
      const std::string why = errno_text("cannot write " + path.string());
      ::close(fd);
      return base::err(why);
    }
    if (const int there = open_checked(path, image); there >= 0) {
      ::close(there);
      ::close(fd);
      return base::ok_status<std::string>();
    }
    temporary = temporary_name(folder, name);
    const bool linked =
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary->c_str(), AT_SYMLINK_FOLLOW) == 0;
    const std::string why = errno_text("cannot write " + temporary->string());
    ::close(fd);
    if (!linked) return base::err(why);
  } else {
    ::close(fd);
  }
  if (::rename(temporary->c_str(), path.c_str()) != 0) {
    const std::string why = errno_text("cannot write " + path.string());
    ::unlink(temporary->c_str());
    return base::err(why);
  }
  return base::ok_status<std::string>();
}

bool older_than(const struct stat& st, std::chrono::seconds age) {
  return std::time(nullptr) - st.st_mtime > age.count();
}

// Whether the process `pid` runs on this machine (or may: one of another user's answers EPERM).
bool runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// A temporary file of ours goes when its writer (the pid in its name) no longer runs and it
// was not written for a while; a writer on another machine sharing the folder keeps writing
// its file, which keeps it young.
void remove_if_stale(const std::filesystem::path& path, std::string_view name) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !older_than(st, kTemporaryKept)) {
    return;
  }
  const std::string_view digits = name.substr(kTemporaryPrefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error == std::errc() && pid > 0 && runs(pid)) return;
  ::unlink(path.c_str());
}

// Another build's copy goes when it was not started for a while and no editor host runs it.
// Under the exclusive lock no start can take its shared one: the age is read again under it
// (a start may have renewed it just before), and the name checked to still be this file.
void remove_if_unused(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !older_than(st, kUnusedCopyKept)) {
    return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat locked {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 &&
      older_than(locked, kUnusedCopyKept) && ::lstat(path.c_str(), &st) == 0 &&
      st.st_dev == locked.st_dev && st.st_ino == locked.st_ino) {
    ::unlink(path.c_str());
  }
  ::close(fd);
}

void remove_left_behind(const std::filesystem::path& folder, const std::string& keep) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == keep) continue;
    if (name.starts_with(kTemporaryPrefix)) {
      remove_if_stale(entry.path(), name);
    } else if (name.starts_with(kPrefix)) {
      remove_if_unused(entry.path());
    }
  }
}

}  // namespace

base::Result<std::filesystem::path, std::string> editor_host_folder() {
  auto cache = user_dirs::cache_home();
  if (!cache) return base::err(std::string("no cache folder (neither XDG_CACHE_HOME nor HOME)"));
  return *cache / std::string(user_dirs::kMakerFolderName) / "editor-host";
}

base::Result<std::filesystem::path, std::string> install_editor_host(
    std::span<const uint8_t> image, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (auto made = private_folder(folder); !made.ok()) return base::err(std::move(made).error());
  const std::string name = std::string(kPrefix) + content_key(image);
  const std::filesystem::path path = folder / name;
  if (const int fd = open_checked(path, image); fd >= 0) {
    ::close(fd);
  } else if (auto written = write_copy(image, folder, path); !written.ok()) {
    return base::err(std::move(written).error());
  }
  remove_left_behind(folder, name);
  return path;
}

base::Result<EditorHostCopy, std::string> open_editor_host(std::span<const uint8_t> image,
                                                           const std::filesystem::path& folder) {
  // The copy may change between its install and its opening (another process that replaced a
  // bad file at its name, or a hand): it is then installed once more.
  EditorHostCopy copy;
  for (int attempt = 0; attempt < 2 && copy.fd < 0; ++attempt) {
    auto installed = install_editor_host(image, folder);
    if (!installed.ok()) return base::err(std::move(installed).error());
    copy.path = std::move(installed).value();
    copy.fd = open_checked(copy.path, image);
  }
  if (copy.fd < 0) return base::err("the editor host at " + copy.path.string() + " is not ours");
  // Both only keep other builds from removing the copy; without them it still runs. The lock
  // is refused only while another build is removing the copy this moment, and what is started
  // is this open file even then.
  (void)::flock(copy.fd, LOCK_SH | LOCK_NB);
  (void)::futimens(copy.fd, nullptr);
  return copy;
}

}  // namespace sylk_remote
