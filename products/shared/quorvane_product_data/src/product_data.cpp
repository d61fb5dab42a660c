#include "quorvane_product_data/product_data.h"

#include "user_dirs/user_dirs.h"

namespace quorvane_product_data {
namespace {

std::optional<std::filesystem::path> product_folder(std::optional<std::filesystem::path> base,
                                                    std::string_view product_folder_name) {
  if (!base) return std::nullopt;
  return *base / user_dirs::kMakerFolderName / product_folder_name;
}

}  // namespace

std::optional<std::filesystem::path> product_data_dir(std::string_view product_folder_name) {
  return product_folder(user_dirs::data_home(), product_folder_name);
}

std::optional<std::filesystem::path> product_local_data_dir(
    std::string_view product_folder_name) {
  return product_data_dir(product_folder_name);
}

std::optional<std::filesystem::path> product_config_dir(std::string_view product_folder_name) {
  return product_folder(user_dirs::config_home(), product_folder_name);
}

std::optional<std::filesystem::path> settings_file(std::string_view product_folder_name) {
  auto dir = product_config_dir(product_folder_name);
  if (!dir) return std::nullopt;
  return *dir / kSettingsFileName;
}

}  // namespace quorvane_product_data
