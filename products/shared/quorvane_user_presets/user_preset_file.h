// The user preset file (pretty JSON {"schema_version": N, "presets": [{"id", "name",
// "values"}]}): loading, which sets an unreadable file aside instead of failing, and saving,
// which replaces the file in one step. Blocking file I/O: worker threads or instance creation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"
#include "pelvar_error/pelvar_error.h"
#include "quorvane_user_presets/user_preset.h"

namespace quorvane_user_presets {

inline constexpr std::string_view kFileLogTarget = "quorvane_user_presets::file";

// Moves the file to "<name>.corrupted-<Unix ms>" in the same folder; failures are logged.
void quarantine_unreadable_file(const std::filesystem::path& path, std::string_view product_label);

namespace detail {

struct StoredPreset {
  std::string id;
  std::string name;
  json::Value values;
};

struct StoredFile {
  uint32_t schema_version = 0;
  std::vector<StoredPreset> presets;
};

// The file's bytes; none when it is absent (silently) or unreadable (with a warning).
std::optional<std::string> read_preset_file(const std::filesystem::path& path,
                                            std::string_view product_label);
base::Result<StoredFile, json::Error> parse_preset_file(std::string_view text);
// Writes the presets, whose values are already in JSON form.
base::Status<pelvar_error::PelvarError> write_preset_file(const std::filesystem::path& path,
                                                          const UserPresetFileConfig& config,
                                                          std::vector<StoredPreset> presets);
pelvar_error::PelvarError serialize_error(std::string_view product_label, std::string_view why);

}  // namespace detail

// The presets of the file. Never fails: an absent or unreadable file gives an empty list; a
// malformed file or one of another schema is set aside first.
template <class Values>
std::vector<UserPreset<Values>> load_user_preset_file(const std::filesystem::path& path,
                                                      const UserPresetFileConfig& config) {
  auto bytes = detail::read_preset_file(path, config.product_label);
  if (!bytes) return {};
  auto parsed = detail::parse_preset_file(*bytes);
  std::vector<UserPreset<Values>> presets;
  bool readable = parsed.ok() && parsed->schema_version == config.schema_version;
  if (readable) {
    presets.reserve(parsed->presets.size());
    for (auto& stored : parsed->presets) {
      auto values = PresetValuesJson<Values>::from_json(stored.values);
      if (!values.ok()) {
        readable = false;
        break;
      }
      presets.push_back({std::move(stored.id), std::move(stored.name), std::move(*values)});
    }
  }
  if (!readable) {
    quarantine_unreadable_file(path, config.product_label);
    return {};
  }
  return presets;
}

// Writes the presets (consumed) as the whole file, creating its folder as needed.
template <class Values>
base::Status<pelvar_error::PelvarError> save_user_preset_file(
    const std::filesystem::path& path, const UserPresetFileConfig& config,
    std::vector<UserPreset<Values>> presets) {
  std::vector<detail::StoredPreset> stored;
  stored.reserve(presets.size());
  for (auto& preset : presets) {
    auto values = PresetValuesJson<Values>::to_json(preset.values);
    if (!values.ok()) return base::err(detail::serialize_error(config.product_label, values.error()));
    stored.push_back({std::move(preset.id), std::move(preset.name), std::move(*values)});
  }
  return detail::write_preset_file(path, config, std::move(stored));
}

}  // namespace quorvane_user_presets
