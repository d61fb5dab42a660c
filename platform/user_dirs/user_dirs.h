// Where per-user files go on Linux, after the XDG base directories: state (logs), config
// (settings), data (presets, web data), cache (support files), the runtime folder, and one
// per-user temporary folder. Reads the environment anew on every call; any thread but the
// audio thread (per_user_temp_dir may create a folder).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace user_dirs {

// The maker's folder inside each base directory; the products' folders go below it.
inline constexpr std::string_view kMakerFolderName = "Quorvane";

// $XDG_STATE_HOME, else $HOME/.local/state; none when neither gives an absolute path.
std::optional<std::filesystem::path> state_home();
// $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> config_home();
// $XDG_DATA_HOME, else $HOME/.local/share.
std::optional<std::filesystem::path> data_home();
// $XDG_CACHE_HOME, else $HOME/.cache.
std::optional<std::filesystem::path> cache_home();
// $XDG_RUNTIME_DIR when it is an absolute path.
std::optional<std::filesystem::path> runtime_dir();

// The folder for this user's temporary files, always one that no other user can write into:
// TMPDIR, else $XDG_RUNTIME_DIR, used as it is when owned by the user and not writable by group
// or others; otherwise (a shared /tmp) the folder "quorvane-<uid>" inside it, made with mode
// 0700 and checked on every call to be a folder (not a link) of this user that nobody else can
// write into; when neither gives one, <cache home>/quorvane-tmp (mode 0700). Fails with a text
// when none can be had (no HOME, or the folder cannot be made or is not ours).
base::Result<std::filesystem::path, std::string> per_user_temp_dir();

}  // namespace user_dirs
