// Whole-file reads and replacing writes for small per-user files. A write goes to a fresh
// temporary file in the same folder and is renamed over the old file, so a crash or a second
// writer never leaves a half-written file behind: readers see the old bytes or the new ones.
// Blocking file I/O; any thread but the audio thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace quorvane_product_data {

// What a symbolic link at the file's own name means.
enum class AtName {
  // The user's link to where the file really lives (settings kept with the user's dotfiles).
  FollowLink,
  // Something that may have been planted (files in a temporary folder): a link is never
  // followed, it is refused when reading and replaced itself when writing; a FIFO or device is
  // refused when reading without waiting for it.
  NeverFollow,
};

// The file's bytes, or the system's error (std::errc::no_such_file_or_directory when absent;
// with NeverFollow, too_many_symbolic_link_levels for a link and invalid_argument for anything
// but a regular file).
base::Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                           AtName at_name = AtName::FollowLink);

// Replaces the file at `path` by `bytes` (same name; an existing file's permissions kept).
// The folder must exist. On failure the old file is untouched and no temporary is left.
base::Status<std::error_code> replace_file(const std::filesystem::path& path,
                                           std::string_view bytes,
                                           AtName at_name = AtName::FollowLink);

// The system's text for an error, as shown in log lines and error messages.
std::string error_text(const std::error_code& error);

}  // namespace quorvane_product_data
