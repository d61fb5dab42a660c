// The ordered list of a user's presets and its edits: create (with a fresh "user:<n>" id),
// rename, overwrite values, delete, and the name rule. Pure functions over the list; the
// caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/result.h"
#include "pelvar_error/pelvar_error.h"
#include "quorvane_user_presets/user_preset.h"

namespace quorvane_user_presets {

inline constexpr size_t kMaxPresetNameChars = 64;
inline constexpr std::string_view kUserPresetIdPrefix = "user:";

// The name without Unicode white space at either end; INVALID_ARGUMENT "Preset name must not
// be empty" or "Preset name must be 64 characters or fewer" (counted in Unicode scalar values).
base::Result<std::string, pelvar_error::PelvarError> validated_name(std::string_view name);

template <class Values>
class UserPresetLibrary {
 public:
  UserPresetLibrary() = default;
  explicit UserPresetLibrary(std::vector<UserPreset<Values>> presets)
      : presets_(std::move(presets)) {}

  const std::vector<UserPreset<Values>>& presets() const { return presets_; }
  std::vector<UserPreset<Values>> into_presets() && { return std::move(presets_); }
  size_t size() const { return presets_.size(); }
  bool empty() const { return presets_.empty(); }

  // Appends a preset named `name` (validated) and gives its id: "user:<n>" for the first n
  // from `start` that no preset has yet.
  base::Result<std::string, pelvar_error::PelvarError> create(std::string_view name, Values values,
                                                             int64_t start) {
    auto trimmed = validated_name(name);
    if (!trimmed.ok()) return base::err(std::move(trimmed).error());
    int64_t n = start;
    std::string candidate = fmt::format("{}{}", kUserPresetIdPrefix, n);
    while (contains_id(candidate)) {
      // Wraps instead of overflowing; a library never holds 2^64 presets.
      n = static_cast<int64_t>(static_cast<uint64_t>(n) + 1);
      candidate = fmt::format("{}{}", kUserPresetIdPrefix, n);
    }
    presets_.push_back({candidate, std::move(*trimmed), std::move(values)});
    return candidate;
  }

  // Position of the user preset with this id. INVALID_ARGUMENT "Factory presets cannot be
  // modified: {}" for an id without the "user:" prefix, "Unknown user preset id: {}" else.
  base::Result<size_t, pelvar_error::PelvarError> index_of(std::string_view id) const {
    if (!id.starts_with(kUserPresetIdPrefix)) {
      return base::err(pelvar_error::PelvarError(
          pelvar_error::StatusCode::InvalidArgument,
          fmt::format("Factory presets cannot be modified: {}", id)));
    }
    for (size_t i = 0; i < presets_.size(); ++i) {
      if (presets_[i].id == id) return i;
    }
    return base::err(pelvar_error::PelvarError(pelvar_error::StatusCode::InvalidArgument,
                                               fmt::format("Unknown user preset id: {}", id)));
  }

  base::Status<pelvar_error::PelvarError> rename(std::string_view id, std::string_view name) {
    auto index = index_of(id);
    if (!index.ok()) return base::err(std::move(index).error());
    auto trimmed = validated_name(name);
    if (!trimmed.ok()) return base::err(std::move(trimmed).error());
    presets_[*index].name = std::move(*trimmed);
    return base::Unit{};
  }

  base::Status<pelvar_error::PelvarError> update_values(std::string_view id, Values values) {
    auto index = index_of(id);
    if (!index.ok()) return base::err(std::move(index).error());
    presets_[*index].values = std::move(values);
    return base::Unit{};
  }

  // `delete` in the design; the later presets move up one place.
  base::Status<pelvar_error::PelvarError> remove(std::string_view id) {
    auto index = index_of(id);
    if (!index.ok()) return base::err(std::move(index).error());
    presets_.erase(presets_.begin() + static_cast<std::ptrdiff_t>(*index));
    return base::Unit{};
  }

  friend bool operator==(const UserPresetLibrary&, const UserPresetLibrary&) = default;

 private:
  bool contains_id(std::string_view id) const {
    for (const auto& p : presets_) {
      if (p.id == id) return true;
    }
    return false;
  }

  std::vector<UserPreset<Values>> presets_;
};

}  // namespace quorvane_user_presets
