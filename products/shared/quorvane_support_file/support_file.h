// Builds the support file: a ZIP archive with a plain-text manifest, the most recent log
// files (within a 5 MiB budget, oversized ones by their tail) and the newest host crash
// reports, written to a per-user support folder that each call empties first. Runs on a
// worker-pool thread and blocks on file I/O; overlapping calls wait for each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pelvar_error/pelvar_error.h"

namespace quorvane_support_file {

inline constexpr uint64_t kMaxLogBytes = 5242880;
inline constexpr size_t kMaxLogFiles = 30;
// The log target of the builder's warnings.
inline constexpr std::string_view kLogTarget = "quorvane_support_file";

struct SupportFileRequest {
  // The support folder.
  std::filesystem::path folder;
  // Written first into the manifest, one per line.
  std::vector<std::string> header_lines;
  // Names the archive ("<product> Support.zip") and appears in error texts.
  std::string product_name;
  // The environment variable that replaces the host-report folders.
  std::string reports_dir_variable;
};

// <cache home>/Quorvane/<product_name>/Support, the cache home being $XDG_CACHE_HOME or
// $HOME/.cache; INTERNAL "$HOME is not set" when neither gives one.
base::Result<std::filesystem::path, pelvar_error::PelvarError> user_cache_support_dir(
    std::string_view product_name);

// Empties the folder (creating it when missing), writes the archive and gives its path.
// Errors are INTERNAL with the builder's texts ("Failed to create {} support file: {}: {}" ...).
base::Result<std::filesystem::path, pelvar_error::PelvarError> create_support_file(
    const SupportFileRequest& request);

// "logs/<name>" for the first log file (the current one), "logs/archived/<name>" for later
// ones, the name made by sanitize_zip_entry_name from the path's last component.
std::string support_log_entry_name(size_t position, const std::filesystem::path& path);
// The sanitised last component of a report's path ("file" when it has none or is not UTF-8).
std::string support_report_entry_name(const std::filesystem::path& path);
// Each "/", ":" and "\" becomes "_", so a name never adds folders inside the archive, and so
// does each control character (C0 and DEL), so a name never breaks or forges a manifest line
// or sends a terminal escape to whoever reads it.
std::string sanitize_zip_entry_name(std::string_view text);

}  // namespace quorvane_support_file
