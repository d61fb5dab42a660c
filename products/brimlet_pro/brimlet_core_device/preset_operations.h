// The editor's preset requests: list the catalog, apply a preset or step to its neighbour, and
// save, overwrite, rename or delete user presets, keeping the active preset (the one applied or
// saved last, with its values) up to date. Apply and step run on the request's thread at once;
// the others read and write user_presets.json on the worker pool and complete later.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "async/future.h"
#include "base/result.h"
#include "brimlet_core_device/active_preset_state.h"
#include "brimlet_core_device/device_shared.h"
#include "pelvar_error/pelvar_error.h"
#include "presets/preset_catalog.h"

namespace brimlet_core_device {

// The answer of an apply or a step.
struct ActivePresetChange {
  ActivePresetState active;
  friend bool operator==(const ActivePresetChange&, const ActivePresetChange&) = default;
};

// The answer of the four user preset requests: the catalog after the change, then the active
// preset.
struct PresetLibraryState {
  presets::PresetCatalog catalog;
  ActivePresetState active;
};

template <class T>
using PresetFuture = async::Future<base::Result<T, pelvar_error::PelvarError>>;

// The factory presets followed by the in-memory user presets.
base::Result<std::vector<presets::Preset>, pelvar_error::PelvarError> preset_catalog(
    const BrimletDeviceShared& shared);
base::Result<PresetLibraryState, pelvar_error::PelvarError> preset_library_state(
    const BrimletDeviceShared& shared);

// Makes the preset active (announcing "brimlet.active-preset" when the record changed), then
// writes its seven values as one gesture each, in the order Dry/Wet, Soft Clip Enable, Curve,
// Clean Below, Inflate Enable, Inflate, Ceiling; every value is sent, also an unchanged one.
// INVALID_ARGUMENT "Unknown preset id: {}" changes nothing.
base::Result<ActivePresetState, pelvar_error::PelvarError> apply_preset(
    const std::shared_ptr<BrimletDeviceShared>& shared, std::string_view preset_id);
// Applies the catalog neighbour of the active preset, wrapping at both ends.
base::Result<ActivePresetState, pelvar_error::PelvarError> step_active_preset(
    const std::shared_ptr<BrimletDeviceShared>& shared, presets::PresetStepDirection direction);

// Reads the user preset file anew and answers the whole catalog.
PresetFuture<presets::PresetCatalog> list_presets(std::shared_ptr<BrimletDeviceShared> shared);
// A new user preset of the current values, made active.
PresetFuture<PresetLibraryState> save_user_preset(std::shared_ptr<BrimletDeviceShared> shared,
                                                  std::string name);
// The user preset's values replaced by the current ones; it becomes the active preset.
PresetFuture<PresetLibraryState> overwrite_user_preset(std::shared_ptr<BrimletDeviceShared> shared,
                                                       std::string preset_id);
// Renamed; the active preset follows only when it is this preset.
PresetFuture<PresetLibraryState> rename_user_preset(std::shared_ptr<BrimletDeviceShared> shared,
                                                    std::string preset_id, std::string name);
// Removed; the active preset is never touched, even when it was this preset.
PresetFuture<PresetLibraryState> delete_user_preset(std::shared_ptr<BrimletDeviceShared> shared,
                                                    std::string preset_id);

}  // namespace brimlet_core_device
