#include "quorvane_product_data/product_data.h"

#include <cstdlib>

namespace quorvane_product_data {

std::optional<std::filesystem::path> application_support_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  // An empty HOME gives a relative folder, as joining an empty base does.
  return std::filesystem::path(home) / "Library" / "Application Support";
}

std::optional<std::filesystem::path> product_data_dir(std::string_view product_folder_name) {
  auto base = application_support_dir();
  if (!base) return std::nullopt;
  return *base / kMakerFolderName / product_folder_name;
}

std::optional<std::filesystem::path> product_local_data_dir(
    std::string_view product_folder_name) {
  return product_data_dir(product_folder_name);
}

std::optional<std::filesystem::path> settings_file(std::string_view product_folder_name) {
  auto dir = product_data_dir(product_folder_name);
  if (!dir) return std::nullopt;
  return *dir / kSettingsFileName;
}

std::filesystem::path process_temporary_dir() {
  // An empty TMPDIR would put files into the host's working folder; treat it as unset.
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && *tmp != '\0') return std::filesystem::path(tmp);
  return std::filesystem::path("/tmp");
}

}  // namespace quorvane_product_data
