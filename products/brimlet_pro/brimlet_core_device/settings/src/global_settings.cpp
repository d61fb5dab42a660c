#include "settings/global_settings.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "quorvane_product_data/atomic_file.h"
#include "quorvane_product_data/product_data.h"
#include "quorvane_product_data/set_aside.h"
#include "settings/product_folders.h"
#include "zorv_log/log.h"

namespace brimlet_core_device::settings {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

base::Result<BrimletGlobalSettings, PelvarError> normalize_brimlet_global_settings(
    BrimletGlobalSettings settings) {
  if (settings.schema_version != kGlobalSettingsSchemaVersion) {
    return base::err(PelvarError(
        StatusCode::DataLoss, fmt::format("Unsupported Brimlet global settings schema version: {}",
                                          settings.schema_version)));
  }
  return settings;
}

namespace {

// What the file gave: its record, or the defaults; `refused` when the file exists but its
// text is no record of this schema (a file that would be lost if the defaults were written).
struct ReadSettings {
  BrimletGlobalSettings record;
  bool refused = false;
};

ReadSettings read_settings_file(const std::filesystem::path& path) {
  auto bytes = quorvane_product_data::read_whole_file(path);
  if (!bytes.ok()) {
    if (bytes.error() != std::errc::no_such_file_or_directory) {
      ZLOG_WARN(kSettingsLogTarget, "failed to read Brimlet global settings; using defaults: {}: {}",
                path.string(), quorvane_product_data::error_text(bytes.error()));
    }
    return {};
  }
  auto parsed = parse_brimlet_global_settings(*bytes);
  if (!parsed.ok()) {
    ZLOG_WARN(kSettingsLogTarget, "code=settings.invalid_json using_defaults=true reason={}",
              parsed.error().message());
    return {BrimletGlobalSettings{}, true};
  }
  auto normalized = normalize_brimlet_global_settings(std::move(*parsed));
  if (!normalized.ok()) {
    ZLOG_WARN(kSettingsLogTarget, "code=settings.invalid_schema using_defaults=true reason={}",
              normalized.error());
    return {BrimletGlobalSettings{}, true};
  }
  return {std::move(*normalized), false};
}

}  // namespace

base::Result<BrimletGlobalSettings, PelvarError> load_brimlet_global_settings_blocking() {
  auto path = quorvane_product_data::settings_file(kProductFolderName);
  if (!path) return base::err(PelvarError(StatusCode::Internal, std::string(kUnresolvedUserDirMessage)));
  return read_settings_file(*path).record;
}

base::Status<PelvarError> change_brimlet_global_settings_blocking(
    const std::function<base::Status<PelvarError>(BrimletGlobalSettings&)>& change) {
  auto path = quorvane_product_data::settings_file(kProductFolderName);
  if (!path) return base::err(PelvarError(StatusCode::Internal, std::string(kUnresolvedUserDirMessage)));
  ReadSettings read = read_settings_file(*path);
  BASE_TRY(change(read.record));
  auto checked = normalize_brimlet_global_settings(std::move(read.record));
  if (!checked.ok()) return base::err(std::move(checked).error());
  if (read.refused) {
    // The defaults are about to replace a file the user may have written by hand.
    auto aside = quorvane_product_data::set_file_aside(*path);
    if (!aside.ok()) {
      return base::err(PelvarError(
          StatusCode::Internal,
          fmt::format("Failed to set unreadable Brimlet global settings aside: {} -> {}: {}",
                      path->string(), aside.error().aside.string(),
                      quorvane_product_data::error_text(aside.error().error))));
    }
    ZLOG_WARN(kSettingsLogTarget, "code=settings.set_aside path={}", aside->string());
  }
  return save_brimlet_global_settings_blocking(*checked);
}

BrimletDiagnosticSettings load_brimlet_diagnostic_settings_blocking() {
  auto settings = load_brimlet_global_settings_blocking();
  if (!settings.ok()) {
    ZLOG_WARN(kSettingsLogTarget, "failed to load Brimlet diagnostic settings: {}",
              settings.error());
    return BrimletDiagnosticSettings{};
  }
  return settings->diagnostics;
}

base::Status<PelvarError> save_brimlet_global_settings_blocking(
    const BrimletGlobalSettings& settings) {
  auto path = brimlet_global_settings_path();
  if (!path.ok()) return base::err(std::move(path).error());
  const std::filesystem::path folder = path->parent_path();
  if (folder.empty()) {
    return base::err(
        PelvarError(StatusCode::Internal, "Failed to resolve Brimlet global settings directory"));
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return base::err(PelvarError(
        StatusCode::Internal, fmt::format("Failed to create Brimlet global settings directory: {}: {}",
                                          folder.string(), ec.message())));
  }
  const std::string bytes = write_brimlet_global_settings(settings);
  auto written = quorvane_product_data::replace_file(*path, bytes);
  if (!written.ok()) {
    return base::err(PelvarError(
        StatusCode::Internal,
        fmt::format("Failed to save Brimlet global settings: {}: {}", path->string(),
                    quorvane_product_data::error_text(written.error()))));
  }
  return base::ok_status<PelvarError>();
}

}  // namespace brimlet_core_device::settings
