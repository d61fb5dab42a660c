// Whole-file reads and replacing writes for small per-user files. A write goes to a fresh
// temporary file in the same folder and is renamed over the old file, so a crash or a second
// writer never leaves a half-written file behind: readers see the old bytes or the new ones;
// the temporaries that writers which no longer run left behind are removed by the next write
// in their folder. A read never waits for what stands at the name (a FIFO, a device) and takes
// no more than its limit. Blocking file I/O; any thread but the audio thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "quorvane_product_data/edit_lock.h"

namespace quorvane_product_data {

// What a symbolic link at the file's own name means.
enum class AtName {
  // The user's link to where the file really lives (settings kept with the user's dotfiles).
  FollowLink,
  // Something that may have been planted (files in a temporary folder): a link is never
  // followed, it is refused when reading and replaced itself when writing.
  NeverFollow,
};

// Why a file was not read: the system's error (std::errc::no_such_file_or_directory when it is
// absent; with NeverFollow, too_many_symbolic_link_levels for a link), invalid_argument for
// anything but a regular file (a FIFO, a folder, a device: refused before anything is read) or
// file_too_large for a file over the reader's limit; these two say what was found in `detail`.
struct ReadError {
  std::error_code error;
  std::string detail;

  bool absent() const { return error == std::errc::no_such_file_or_directory; }
  friend bool operator==(const ReadError& e, std::errc code) { return e.error == code; }
};

inline constexpr uint64_t kNoSizeLimit = std::numeric_limits<uint64_t>::max();

// The file's bytes. A file of more than `max_bytes` is refused; at most max_bytes + 1 bytes are
// read whatever size the file claims.
base::Result<std::string, ReadError> read_whole_file(const std::filesystem::path& path,
                                                     AtName at_name = AtName::FollowLink,
                                                     uint64_t max_bytes = kNoSizeLimit);

// Replaces the file at `path` by `bytes` (same name; an existing file's permissions kept).
// The folder must exist. On failure the old file is untouched and no temporary is left.
base::Status<std::error_code> replace_file(const std::filesystem::path& path,
                                           std::string_view bytes,
                                           AtName at_name = AtName::FollowLink);

// As replace_file (links followed), for a change that holds the file's `lock`: the lock is
// confirmed right before the new bytes take the name (EditLock::confirm). `ReadAgain`: nothing
// was written, and the change must read the file anew under the lock it now holds. A failure
// says why in words (the system's text, or the lock's).
base::Result<EditLock::Commit, std::string> replace_locked_file(const std::filesystem::path& path,
                                                                std::string_view bytes,
                                                                EditLock& lock);

// The file that `path` reaches: the links at its name followed (also to a file not there yet)
// and its folder's real path, so that every way of reaching one file gives one name.
std::filesystem::path resolved_file(const std::filesystem::path& path);

// The system's text for an error, as shown in log lines and error messages.
std::string error_text(const std::error_code& error);
// What was found, or the system's text.
std::string error_text(const ReadError& error);

}  // namespace quorvane_product_data
