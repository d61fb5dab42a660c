#include "sylk/download.h"

#include <fmt/format.h>

#include <system_error>

namespace sylk {
namespace {

bool occupied(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

std::filesystem::path free_download_path(const std::filesystem::path& directory,
                                         std::string_view suggested_name) {
  // Only the last component names the file: a suggestion such as "../x" or "a.b/../../x"
  // must not reach outside the folder, by itself or through its renamed copies.
  const std::string name = std::filesystem::path(suggested_name).filename().string();
  const size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);

  std::filesystem::path path = directory / name;
  for (unsigned n = 1; occupied(path); ++n) {
    path = directory / fmt::format("{} ({}){}", stem, n, extension);
  }
  return path;
}

}  // namespace sylk
