#include "settings/global_settings.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "quorvane_product_data/atomic_file.h"
#include "quorvane_product_data/product_data.h"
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

base::Result<BrimletGlobalSettings, PelvarError> load_brimlet_global_settings_blocking() {
  auto path = quorvane_product_data::settings_file(kProductFolderName);
  if (!path) return base::err(PelvarError(StatusCode::Internal, std::string(kUnresolvedUserDirMessage)));

  auto bytes = quorvane_product_data::read_whole_file(*path);
  if (!bytes.ok()) {
    if (bytes.error() != std::errc::no_such_file_or_directory) {
      ZLOG_WARN(kSettingsLogTarget, "failed to read Brimlet global settings; using defaults: {}: {}",
                path->string(), quorvane_product_data::error_text(bytes.error()));
    }
    return BrimletGlobalSettings{};
  }
  auto parsed = parse_brimlet_global_settings(*bytes);
  if (!parsed.ok()) {
    ZLOG_WARN(kSettingsLogTarget, "code=settings.invalid_json using_defaults=true reason={}",
              parsed.error().message());
    return BrimletGlobalSettings{};
  }
  auto normalized = normalize_brimlet_global_settings(std::move(*parsed));
  if (!normalized.ok()) {
    ZLOG_WARN(kSettingsLogTarget, "code=settings.invalid_schema using_defaults=true reason={}",
              normalized.error());
    return BrimletGlobalSettings{};
  }
  return std::move(*normalized);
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
