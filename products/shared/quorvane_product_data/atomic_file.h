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

// The file's bytes, or the system's error (std::errc::no_such_file_or_directory when absent).
base::Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// Replaces the file at `path` by `bytes` (same name; an existing file's permissions kept).
// The folder must exist. On failure the old file is untouched and no temporary is left.
base::Status<std::error_code> replace_file(const std::filesystem::path& path,
                                           std::string_view bytes);

// The system's text for an error, as shown in log lines and error messages.
std::string error_text(const std::error_code& error);

}  // namespace quorvane_product_data
