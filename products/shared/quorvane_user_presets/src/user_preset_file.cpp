#include "quorvane_user_presets/user_preset_file.h"

#include <fmt/format.h>

#include <system_error>

#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"
#include "quorvane_product_data/atomic_file.h"
#include "quorvane_product_data/edit_lock.h"
#include "quorvane_product_data/private_folder.h"
#include "quorvane_product_data/set_aside.h"
#include "utf8.h"
#include "zorv_log/log.h"

namespace quorvane_user_presets {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;
using Commit = quorvane_product_data::EditLock::Commit;

void quarantine_unreadable_file(const std::filesystem::path& path,
                                std::string_view product_label) {
  const std::string name = path.filename().string();
  if (name.empty() || !utf8::is_valid(name)) {
    ZLOG_WARN(kFileLogTarget, "failed to resolve unreadable {} user preset file name: {}",
              product_label, path.string());
    return;
  }
  auto aside = quorvane_product_data::set_file_aside(path);
  if (!aside.ok()) {
    ZLOG_WARN(kFileLogTarget, "failed to quarantine unreadable {} user preset file: {} -> {}: {}",
              product_label, path.string(), aside.error().aside.string(),
              aside.error().error.message());
  }
}

namespace detail {

namespace {

PelvarError save_error(const std::filesystem::path& path, std::string_view label,
                       std::string_view why) {
  return PelvarError(StatusCode::Internal, fmt::format("Failed to save {} user presets: {}: {}",
                                                       label, path.string(), why));
}

}  // namespace

base::Result<std::optional<std::string>, std::string> read_preset_file(
    const std::filesystem::path& path, std::string_view product_label) {
  auto bytes = quorvane_product_data::read_whole_file(
      path, quorvane_product_data::AtName::FollowLink, kUserPresetFileMaxBytes);
  if (bytes.ok()) return std::optional<std::string>(std::move(*bytes));
  if (bytes.error().absent()) return std::optional<std::string>();
  std::string why = quorvane_product_data::error_text(bytes.error());
  ZLOG_WARN(kFileLogTarget, "failed to read {} user preset file; using an empty library: {}: {}",
            product_label, path.string(), why);
  return base::err(std::move(why));
}

base::Result<StoredFile, json::Error> parse_preset_file(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc.ok()) return base::err(std::move(doc).error());
  StoredFile file;
  auto read_presets = [&file](const json::Value& v) -> base::Status<json::Error> {
    const json::Array* items = v.as_array();
    if (items == nullptr) return base::err(json::invalid_type(v, "a sequence"));
    file.presets.reserve(items->size());
    for (const json::Value& item : *items) {
      StoredPreset preset;
      BASE_TRY(json::read_record(item, "UserPreset",
                                 {json::field("id", preset.id), json::field("name", preset.name),
                                  json::field("values", preset.values)}));
      file.presets.push_back(std::move(preset));
    }
    return base::ok_status<json::Error>();
  };
  auto read = json::read_record(
      *doc, "UserPresetFile",
      {json::field("schema_version", file.schema_version), json::Field{"presets", true, read_presets}});
  if (!read.ok()) return base::err(std::move(read).error());
  return file;
}

PelvarError serialize_error(std::string_view product_label, std::string_view why) {
  return PelvarError(StatusCode::Internal,
                     fmt::format("Failed to serialize {} user presets: {}", product_label, why));
}

PelvarError unusable_file_error(const std::filesystem::path& path, std::string_view product_label,
                                std::string_view why) {
  // The library the user had is in that file: writing over it would lose it.
  return save_error(path, product_label,
                    fmt::format("the file there cannot be read and is left as it is: {}", why));
}

base::Status<PelvarError> while_locked(
    const std::filesystem::path& path, std::string_view product_label,
    quorvane_product_data::EditTurn turn,
    const std::function<base::Result<Commit, PelvarError>(quorvane_product_data::EditLock&)>&
        attempt) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) {
    return base::err(PelvarError(
        StatusCode::Internal, fmt::format("Failed to resolve {} user preset directory", product_label)));
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return base::err(PelvarError(
        StatusCode::Internal, fmt::format("Failed to create {} user preset directory: {}: {}",
                                          product_label, folder.string(), ec.message())));
  }
  // The file may live in a shared temporary folder: never write (not even the lock file) where
  // another user could have planted or could swap our files.
  if (auto ours = quorvane_product_data::check_folder_is_ours(folder); !ours.ok()) {
    return base::err(save_error(path, product_label, ours.error()));
  }
  auto lock = quorvane_product_data::EditLock::take(path, std::move(turn));
  if (!lock.ok()) return base::err(save_error(path, product_label, lock.error()));
  return lock->until_written<PelvarError>(
      attempt, [&](std::string_view why) { return save_error(path, product_label, why); });
}

base::Result<Commit, PelvarError> write_preset_file(const std::filesystem::path& path,
                                                    const UserPresetFileConfig& config,
                                                    std::vector<StoredPreset> presets,
                                                    quorvane_product_data::EditLock& lock) {
  json::Array items;
  items.reserve(presets.size());
  for (StoredPreset& preset : presets) {
    json::Object item;
    item.reserve(3);
    item.push_back("id", std::move(preset.id));
    item.push_back("name", std::move(preset.name));
    item.push_back("values", std::move(preset.values));
    items.push_back(std::move(item));
  }
  json::Object root;
  root.push_back("schema_version", config.schema_version);
  root.push_back("presets", std::move(items));
  std::string bytes;
  bytes.reserve(128);
  json::write_to(bytes, json::Value(std::move(root)), {.pretty = true});
  auto written = quorvane_product_data::replace_locked_file(path, bytes, lock);
  if (!written.ok()) return base::err(save_error(path, config.product_label, written.error()));
  return *written;
}

}  // namespace detail
}  // namespace quorvane_user_presets
