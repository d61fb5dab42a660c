#include "settings/global_settings.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "quorvane_product_data/atomic_file.h"
#include "quorvane_product_data/edit_lock.h"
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

PelvarError unresolved() {
  return PelvarError(StatusCode::Internal, std::string(kUnresolvedUserDirMessage));
}

PelvarError save_error(const std::filesystem::path& path, std::string_view why) {
  return PelvarError(StatusCode::Internal,
                     fmt::format("Failed to save Brimlet global settings: {}: {}", path.string(), why));
}

// What the file gave: its record, or the defaults because it is absent, because its text is no
// record of this schema (a file that would be lost if the defaults were written: `refused`), or
// because it cannot be used at all (`unusable` says why: a read error, not a regular file, too
// big).
struct ReadSettings {
  BrimletGlobalSettings record;
  bool refused = false;
  std::optional<std::string> unusable;
};

ReadSettings read_settings_file(const std::filesystem::path& path) {
  auto bytes = quorvane_product_data::read_whole_file(
      path, quorvane_product_data::AtName::FollowLink, quorvane_product_data::kSettingsFileMaxBytes);
  if (!bytes.ok()) {
    if (bytes.error().absent()) return {};
    std::string why = quorvane_product_data::error_text(bytes.error());
    ZLOG_WARN(kSettingsLogTarget, "failed to read Brimlet global settings; using defaults: {}: {}",
              path.string(), why);
    return {BrimletGlobalSettings{}, false, std::move(why)};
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
  return {std::move(*normalized)};
}

// The settings folder, made with its missing parents.
base::Status<PelvarError> make_settings_folder(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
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
  return base::ok_status<PelvarError>();
}

// The one read-change-write of settings.json behind every change and save.
base::Status<PelvarError> rewrite_settings_file(
    const std::function<base::Status<PelvarError>(BrimletGlobalSettings&)>& change,
    quorvane_product_data::EditTurn turn) {
  using Commit = quorvane_product_data::EditLock::Commit;
  auto path = quorvane_product_data::settings_file(kProductFolderName);
  if (!path) return base::err(unresolved());
  BASE_TRY(make_settings_folder(*path));
  // Held from the read to the rename, so that a change made by another process in between is
  // never written over.
  auto lock = quorvane_product_data::EditLock::take(*path, std::move(turn));
  if (!lock.ok()) return base::err(save_error(*path, lock.error()));
  return lock->until_written<PelvarError>(
      [&](quorvane_product_data::EditLock& held) -> base::Result<Commit, PelvarError> {
        ReadSettings read = read_settings_file(*path);
        if (read.unusable) {
          // The user's file is there but cannot be read: writing the defaults with the one
          // change over it would lose every other choice in it.
          return base::err(save_error(
              *path, fmt::format("the file there cannot be read and is left as it is: {}",
                                 *read.unusable)));
        }
        BASE_TRY(change(read.record));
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
          // The write below finds the name free and has this change read it again first.
          ZLOG_WARN(kSettingsLogTarget, "code=settings.set_aside path={}", aside->string());
        }
        const std::string bytes = write_brimlet_global_settings(read.record);
        auto written = quorvane_product_data::replace_locked_file(*path, bytes, held);
        if (!written.ok()) return base::err(save_error(*path, written.error()));
        return *written;
      },
      [&](std::string_view why) { return save_error(*path, why); });
}

}  // namespace

base::Result<BrimletGlobalSettings, PelvarError> load_brimlet_global_settings_blocking() {
  auto path = quorvane_product_data::settings_file(kProductFolderName);
  if (!path) return base::err(unresolved());
  return read_settings_file(*path).record;
}

base::Status<PelvarError> change_brimlet_global_settings_blocking(
    const std::function<base::Status<PelvarError>(BrimletGlobalSettings&)>& change,
    quorvane_product_data::EditTurn turn) {
  return rewrite_settings_file(
      [&change](BrimletGlobalSettings& record) -> base::Status<PelvarError> {
        BASE_TRY(change(record));
        auto checked = normalize_brimlet_global_settings(record);
        if (!checked.ok()) return base::err(std::move(checked).error());
        return base::ok_status<PelvarError>();
      },
      std::move(turn));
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
    const BrimletGlobalSettings& settings, quorvane_product_data::EditTurn turn) {
  return rewrite_settings_file(
      [&settings](BrimletGlobalSettings& record) -> base::Status<PelvarError> {
        record = settings;
        return base::ok_status<PelvarError>();
      },
      std::move(turn));
}

}  // namespace brimlet_core_device::settings
