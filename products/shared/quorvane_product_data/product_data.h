// Where a product's per-user files live on Linux, after the XDG base directories: its settings
// in <config home>/Quorvane/<product>, its user data (presets) in <data home>/Quorvane/<product>.
// Only composes paths (the environment is read anew on every call, nothing is cached); any
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvane_product_data {

inline constexpr std::string_view kSettingsFileName = "settings.json";
// A settings file holds a few hundred bytes; one over this is not ours and is not read.
inline constexpr uint64_t kSettingsFileMaxBytes = 1024 * 1024;

// <data home>/Quorvane/<product_folder_name>; none when neither XDG_DATA_HOME nor HOME is an
// absolute folder.
std::optional<std::filesystem::path> product_data_dir(std::string_view product_folder_name);
// The same folder as product_data_dir: Linux keeps no separate machine-local data folder.
std::optional<std::filesystem::path> product_local_data_dir(std::string_view product_folder_name);
// <config home>/Quorvane/<product_folder_name>, or none.
std::optional<std::filesystem::path> product_config_dir(std::string_view product_folder_name);
// <product config folder>/settings.json, or none.
std::optional<std::filesystem::path> settings_file(std::string_view product_folder_name);

}  // namespace quorvane_product_data
