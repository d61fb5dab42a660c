// Brimlet Pro's own per-user folders: the product data folder (user presets), the settings
// file's path and the temporary storage folder used when the data folder cannot be found.
// Composes paths from the environment (read anew at each call); any thread but the audio
// thread (finding the temporary storage folder may create the user's private temporary folder).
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

// <XDG data home>/Quorvane/Brimlet Pro (~/.local/share by default), or INTERNAL when neither
// XDG_DATA_HOME nor HOME gives an absolute folder.
base::Result<std::filesystem::path, pelvar_error::PelvarError> resolve_brimlet_product_data_dir();
// <XDG config home>/Quorvane/Brimlet Pro/settings.json (~/.config by default), or the same
// INTERNAL error.
base::Result<std::filesystem::path, pelvar_error::PelvarError> brimlet_global_settings_path();
// <the user's private temporary folder>/Quorvane/Brimlet Pro, or INTERNAL when the user has
// none (no TMPDIR, no XDG_RUNTIME_DIR and no cache folder to make one in).
base::Result<std::filesystem::path, pelvar_error::PelvarError> brimlet_temporary_storage_dir();

}  // namespace brimlet_core_device::settings
