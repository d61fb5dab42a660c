// Where a product's per-user files live: $HOME/Library/Application Support/Quorvane/<product>,
// and the temporary folder used when HOME is missing. Only composes paths (the environment is
// read anew on every call, nothing is cached); any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvane_product_data {

inline constexpr std::string_view kMakerFolderName = "Quorvane";
inline constexpr std::string_view kSettingsFileName = "settings.json";

// $HOME/Library/Application Support, or none when HOME is not set.
std::optional<std::filesystem::path> application_support_dir();
// <application support>/Quorvane/<product_folder_name>, or none.
std::optional<std::filesystem::path> product_data_dir(std::string_view product_folder_name);
// The same folder as product_data_dir.
std::optional<std::filesystem::path> product_local_data_dir(std::string_view product_folder_name);
// <product data folder>/settings.json, or none.
std::optional<std::filesystem::path> settings_file(std::string_view product_folder_name);

// The process's temporary folder: TMPDIR when set, else the system's ("/tmp").
std::filesystem::path process_temporary_dir();

}  // namespace quorvane_product_data
