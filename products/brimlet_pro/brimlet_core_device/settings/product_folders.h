// Brimlet Pro's own per-user folders: the product data folder, the settings file's path and
// the temporary storage folder used when the user's folder cannot be found. Only composes
// paths from the environment (read anew at each call); any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "pelvar_error/pelvar_error.h"

namespace brimlet_core_device::settings {

inline constexpr std::string_view kProductFolderName = "Brimlet Pro";
// The user preset file's name inside the product data (or temporary storage) folder.
inline constexpr std::string_view kUserPresetFileName = "user_presets.json";
inline constexpr std::string_view kUnresolvedUserDirMessage =
    "The user settings directory cannot be resolved";

// $HOME/Library/Application Support/Quorvane/Brimlet Pro, or INTERNAL when HOME is not set.
base::Result<std::filesystem::path, pelvar_error::PelvarError> resolve_brimlet_product_data_dir();
// The settings.json path in that folder, or the same INTERNAL error.
base::Result<std::filesystem::path, pelvar_error::PelvarError> brimlet_global_settings_path();
// <process temporary folder>/Quorvane/Brimlet Pro.
std::filesystem::path brimlet_temporary_storage_dir();

}  // namespace brimlet_core_device::settings
