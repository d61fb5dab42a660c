#include "quorvane_product_data/set_aside.h"

#include <chrono>
#include <string>

namespace quorvane_product_data {

std::filesystem::path set_aside_path(const std::filesystem::path& path, int64_t now_ms) {
  return path.parent_path() / (path.filename().string() + ".corrupted-" + std::to_string(now_ms));
}

base::Result<std::filesystem::path, SetAsideFailure> set_file_aside(
    const std::filesystem::path& path) {
  const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  std::filesystem::path aside = set_aside_path(path, now_ms);
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (ec) return base::err(SetAsideFailure{std::move(aside), ec});
  return aside;
}

}  // namespace quorvane_product_data
