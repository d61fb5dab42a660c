// Moving an unreadable per-user file out of the way before a fresh one is written in its place,
// so that a file the user wrote or repaired by hand is never silently lost: it is renamed
// beside itself to "<name>.corrupted-<Unix time in ms>". Blocking; any thread but the audio
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "base/result.h"

namespace quorvane_product_data {

// "<folder>/<name>.corrupted-<now_ms>".
std::filesystem::path set_aside_path(const std::filesystem::path& path, int64_t now_ms);

// Renames the file `path` reaches (its links followed; they stay) to its set-aside path for the
// current time (replacing anything of that name) and gives that path, or the system's error
// with the path it tried. A file that others change too is set aside only under its edit lock,
// after reading it again.
struct SetAsideFailure {
  std::filesystem::path aside;
  std::error_code error;
};
base::Result<std::filesystem::path, SetAsideFailure> set_file_aside(
    const std::filesystem::path& path);

}  // namespace quorvane_product_data
