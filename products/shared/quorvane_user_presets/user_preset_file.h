// The user preset file (pretty JSON {"schema_version": N, "presets": [{"id", "name",
// "values"}]}): loading, which sets a malformed file aside instead of failing, and changing,
// which replaces the file in one step under the file's edit lock, so that a change made
// meanwhile by another process is never written over. A malformed file is set aside only under
// that lock, after reading it again: another process may have just written a good one in its
// place. Blocking file I/O: loading on worker threads or at instance creation (it never waits,
// neither for what stands at the name nor for the lock), changing on worker threads only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"
#include "pelvar_error/pelvar_error.h"
#include "quorvane_product_data/edit_lock.h"
#include "quorvane_user_presets/user_preset.h"

namespace quorvane_user_presets {

inline constexpr std::string_view kFileLogTarget = "quorvane_user_presets::file";
// A file over this is not a preset library of ours and is not read.
inline constexpr uint64_t kUserPresetFileMaxBytes = 16 * 1024 * 1024;

// Moves the file to "<name>.corrupted-<Unix ms>" in the same folder; failures are logged. The
// caller holds the file's edit lock.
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

// What reading gave: the file's bytes, none when it is absent (silently), or why it cannot be
// used (a read error, not a regular file, too big; with a warning).
base::Result<std::optional<std::string>, std::string> read_preset_file(
    const std::filesystem::path& path, std::string_view product_label);
base::Result<StoredFile, json::Error> parse_preset_file(std::string_view text);
// Turns the presets' values into JSON.
template <class Values>
base::Result<std::vector<StoredPreset>, pelvar_error::PelvarError> to_stored(
    const std::vector<UserPreset<Values>>& presets, std::string_view product_label);
// Writes the presets, whose values are already in JSON form, as the change holding `lock`
// (ReadAgain: nothing written, the change must read the file again).
base::Result<quorvane_product_data::EditLock::Commit, pelvar_error::PelvarError> write_preset_file(
    const std::filesystem::path& path, const UserPresetFileConfig& config,
    std::vector<StoredPreset> presets, quorvane_product_data::EditLock& lock);
pelvar_error::PelvarError serialize_error(std::string_view product_label, std::string_view why);
// The save error for a file that is there but cannot be read, which is left as it is.
pelvar_error::PelvarError unusable_file_error(const std::filesystem::path& path,
                                              std::string_view product_label, std::string_view why);
// One change of the file: runs `attempt` (EditLock&) -> Result<Commit> holding the file's edit
// lock (taken with `turn`, after making the file's folder: only a folder of this user's own,
// never one others can change), again each time it answers ReadAgain.
base::Status<pelvar_error::PelvarError> while_locked(
    const std::filesystem::path& path, std::string_view product_label,
    quorvane_product_data::EditTurn turn,
    const std::function<base::Result<quorvane_product_data::EditLock::Commit,
                                     pelvar_error::PelvarError>(quorvane_product_data::EditLock&)>&
        attempt);

// The presets in the file's text; none when it is malformed or of another schema.
template <class Values>
std::optional<std::vector<UserPreset<Values>>> parse_presets(std::string_view text,
                                                             const UserPresetFileConfig& config) {
  auto parsed = parse_preset_file(text);
  if (!parsed.ok() || parsed->schema_version != config.schema_version) return std::nullopt;
  std::vector<UserPreset<Values>> presets;
  presets.reserve(parsed->presets.size());
  for (auto& stored : parsed->presets) {
    auto values = PresetValuesJson<Values>::from_json(stored.values);
    if (!values.ok()) return std::nullopt;
    presets.push_back({std::move(stored.id), std::move(stored.name), std::move(*values)});
  }
  return presets;
}

// The presets of the file; none when it is absent or was malformed (then set aside, under
// `held`, the file's edit lock; without it, only when the lock can be had at once and the file
// read again under it is still malformed); the reason when it is there but cannot be read (it
// stays where it is).
template <class Values>
base::Result<std::vector<UserPreset<Values>>, std::string> read_presets(
    const std::filesystem::path& path, const UserPresetFileConfig& config,
    quorvane_product_data::EditLock* held) {
  auto bytes = read_preset_file(path, config.product_label);
  if (!bytes.ok()) return base::err(std::move(bytes).error());
  if (!*bytes) return std::vector<UserPreset<Values>>{};
  if (auto presets = parse_presets<Values>(**bytes, config)) return std::move(*presets);
  if (held != nullptr) {
    quarantine_unreadable_file(path, config.product_label);
    return std::vector<UserPreset<Values>>{};
  }
  // Another process may have just replaced it with a good file, or be changing it now (and
  // will set it aside itself): never move a file away without the lock.
  auto lock = quorvane_product_data::EditLock::try_take(path);
  if (!lock) return std::vector<UserPreset<Values>>{};
  return read_presets<Values>(path, config, &*lock);
}

template <class Values>
base::Result<std::vector<StoredPreset>, pelvar_error::PelvarError> to_stored(
    const std::vector<UserPreset<Values>>& presets, std::string_view product_label) {
  std::vector<StoredPreset> stored;
  stored.reserve(presets.size());
  for (const auto& preset : presets) {
    auto values = PresetValuesJson<Values>::to_json(preset.values);
    if (!values.ok()) return base::err(serialize_error(product_label, values.error()));
    stored.push_back({preset.id, preset.name, std::move(*values)});
  }
  return stored;
}

}  // namespace detail

// The presets of the file. Never fails: an absent file or one that cannot be read gives an
// empty list; a malformed file or one of another schema is set aside first.
template <class Values>
std::vector<UserPreset<Values>> load_user_preset_file(const std::filesystem::path& path,
                                                      const UserPresetFileConfig& config) {
  auto presets = detail::read_presets<Values>(path, config, nullptr);
  if (!presets.ok()) return {};
  return std::move(*presets);
}

// One change of the file as one whole: under the file's edit lock (its folder made first,
// taken with `turn`), reads the file into `presets`, lets `change` (presets&) -> Status edit them
// (a refusal ends here, nothing written) and writes them as the whole file; when the lock finds
// the file replaced meanwhile (EditLock::confirm), all of it again. A file that is there but
// cannot be read fails the change (INTERNAL, naming the path) and stays as it is; a malformed one
// is set aside first, as loading does.
template <class Values, class Change>
base::Status<pelvar_error::PelvarError> change_user_preset_file(
    const std::filesystem::path& path, const UserPresetFileConfig& config,
    std::vector<UserPreset<Values>>& presets, Change&& change,
    quorvane_product_data::EditTurn turn = {}) {
  using Commit = quorvane_product_data::EditLock::Commit;
  return detail::while_locked(
      path, config.product_label, std::move(turn),
      [&](quorvane_product_data::EditLock& lock)
          -> base::Result<Commit, pelvar_error::PelvarError> {
        auto read = detail::read_presets<Values>(path, config, &lock);
        if (!read.ok()) {
          return base::err(detail::unusable_file_error(path, config.product_label, read.error()));
        }
        presets = std::move(*read);
        BASE_TRY(change(presets));
        auto stored = detail::to_stored(presets, config.product_label);
        if (!stored.ok()) return base::err(std::move(stored).error());
        return detail::write_preset_file(path, config, std::move(*stored), lock);
      });
}

// Writes the presets as the whole file, creating its folder as needed: a change that replaces
// the whole list (the same lock and the same refusals).
template <class Values>
base::Status<pelvar_error::PelvarError> save_user_preset_file(
    const std::filesystem::path& path, const UserPresetFileConfig& config,
    std::vector<UserPreset<Values>> presets, quorvane_product_data::EditTurn turn = {}) {
  std::vector<UserPreset<Values>> library;
  return change_user_preset_file<Values>(
      path, config, library,
      [&presets](std::vector<UserPreset<Values>>& read) -> base::Status<pelvar_error::PelvarError> {
        read = presets;
        return base::ok_status<pelvar_error::PelvarError>();
      },
      std::move(turn));
}

}  // namespace quorvane_user_presets
