// Where one plug-in's web view keeps its data (cookies, storage, caches): a folder of its own
// per plug-in id, private to the user. Any thread but the audio thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zorv_qelt_gui {

// ASCII letters, digits, '-' and '.' kept; every other byte becomes '_' (so a non-ASCII
// character becomes one '_' per byte of its UTF-8 form).
std::string sanitize_plugin_id(std::string_view plugin_id);

// The data folder for a reverse-domain id of three parts or more
// (qualifier.organization.application...): <data_home>/<qualifier.organization.application>/
// webview/<sanitized id>, the parts from the third on joined with '-'. None for any other id.
std::optional<std::filesystem::path> data_home_webview_dir(std::string_view plugin_id,
                                                           const std::filesystem::path& data_home);
// The data folder for every other id, or when there is no data home:
// <temp_dir>/<sanitized id>/webview/data.
std::filesystem::path temp_webview_dir(std::string_view plugin_id,
                                       const std::filesystem::path& temp_dir);

// The folder for `plugin_id` under $XDG_DATA_HOME (else ~/.local/share) or the per-user
// temporary folder, created with its missing parents, each made with mode 0700.
base::Result<std::filesystem::path, std::string> create_webview_data_dir(
    std::string_view plugin_id);

}  // namespace zorv_qelt_gui
