#include "quorvane_product_data/set_aside.h"

#include <chrono>
#include <string>

#include "quorvane_product_data/atomic_file.h"

namespace quorvane_product_data {

std::filesystem::path set_aside_path(const std::filesystem::path& path, int64_t now_ms) {
  return path.parent_path() / (path.filename().string() + ".corrupted-" + std::to_string(now_ms));
}

base::Result<std::filesystem::path, SetAsideFailure> set_file_aside(
    const std::filesystem::path& path) {
  const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  // The file itself is moved, beside itself: links to it stay, and lead to the fresh file the
  // next write makes in its place.
  const std::filesystem::path reached = resolved_file(path);
  std::filesystem::path aside = set_aside_path(reached, now_ms);
  std::error_code ec;
  std::filesystem::rename(reached, aside, ec);
  if (ec) return base::err(SetAsideFailure{std::move(aside), ec});
  return aside;
}

}  // namespace quorvane_product_data
