#include "brimlet_core_device/preset_operations.h"

#include <array>
#include <chrono>
#include <utility>

#include "brimlet_core_device/edit_control.h"
#include "brimlet_core_device/src/job_future.h"
#include "parameters/parameter_table.h"
#include "quorvane_user_presets/user_preset_library.h"

namespace brimlet_core_device {

using parameters::BrimletParamId;
using pelvar_error::PelvarError;
using presets::ActivePresetPersistentState;
using presets::NormalizedPresetValues;

namespace {

using Library = quorvane_user_presets::UserPresetLibrary<NormalizedPresetValues>;
using Status = base::Status<PelvarError>;

// The order in which an applied preset reaches the host, one gesture per parameter.
struct PresetParameter {
  BrimletParamId row;
  double NormalizedPresetValues::*value;
};
constexpr std::array<PresetParameter, 7> kApplyOrder = {{
    {BrimletParamId::DryWet, &NormalizedPresetValues::dry_wet},
    {BrimletParamId::SoftClipEnable, &NormalizedPresetValues::soft_clip_enable},
    {BrimletParamId::Curve, &NormalizedPresetValues::curve},
    {BrimletParamId::CleanBelow, &NormalizedPresetValues::clean_below},
    {BrimletParamId::InflateEnable, &NormalizedPresetValues::inflate_enable},
    {BrimletParamId::Inflate, &NormalizedPresetValues::inflate},
    {BrimletParamId::Ceiling, &NormalizedPresetValues::ceiling},
}};

Status write_preset_values(const std::shared_ptr<BrimletDeviceShared>& shared,
                           const NormalizedPresetValues& values) {
  BrimletEditControl edit(shared);
  for (const PresetParameter& p : kApplyOrder) {
    const uint32_t id = parameters::BRIMLET_PARAMETERS[parameters::row_index(p.row)].host_id;
    BASE_TRY(edit.begin_param_gesture(id));
    auto set = edit.set_param_value(id, values.*p.value);
    if (!set.ok()) return base::err(std::move(set).error());
    BASE_TRY(edit.end_param_gesture(id));
  }
  return base::Unit{};
}

// The catalog entry with this id becomes the active preset, announced when it changed.
Status make_active(BrimletDeviceShared& shared, std::string_view preset_id) {
  auto catalog = preset_catalog(shared);
  if (!catalog.ok()) return base::err(std::move(catalog).error());
  auto entry = presets::find_preset(*catalog, preset_id);
  if (!entry.ok()) return base::err(std::move(entry).error());
  return shared.store_active_preset(ActivePresetPersistentState::from(*entry), true);
}

presets::PresetCatalog summarize(const std::vector<presets::Preset>& catalog) {
  presets::PresetCatalog out;
  out.presets.reserve(catalog.size());
  for (const presets::Preset& p : catalog) out.presets.push_back(presets::preset_summary(p));
  return out;
}

int64_t now_unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The shape of the four library edits: read the file anew, `edit` the library (answering the
// id of the preset it touched; a refusal ends here, nothing written) and write the file, as one
// job on the file's queue, so that edits in flight follow one another and none is lost; then
// `after` (shared, id) brings the active preset along, and the answer is the library state.
template <class Edit, class After>
PresetFuture<PresetLibraryState> edit_user_presets(std::shared_ptr<BrimletDeviceShared> shared,
                                                   Edit edit, After after) {
  using Out = base::Result<PresetLibraryState, PelvarError>;
  using Touched = base::Result<std::string, PelvarError>;
  auto edited = shared->user_preset_store.edit<std::string>(
      [edit = std::move(edit)](UserPresetStore::Presets& presets) mutable -> Touched {
        Library library(std::move(presets));
        Touched touched = edit(library);
        presets = std::move(library).into_presets();
        return touched;
      },
      shared->file_edit_waits);
  return async::map(
      std::move(edited),
      [shared = std::move(shared), after = std::move(after)](Touched touched) mutable -> Out {
        if (!touched.ok()) return base::err(std::move(touched).error());
        BASE_TRY(after(*shared, *touched));
        return preset_library_state(*shared);
      });
}

Status leave_active_preset(BrimletDeviceShared&, const std::string&) { return base::Unit{}; }

}  // namespace

base::Result<std::vector<presets::Preset>, PelvarError> preset_catalog(
    const BrimletDeviceShared& shared) {
  auto user = shared.user_preset_store.presets();
  if (!user.ok()) return base::err(std::move(user).error());
  return presets::preset_catalog(*user);
}

base::Result<PresetLibraryState, PelvarError> preset_library_state(
    const BrimletDeviceShared& shared) {
  auto catalog = preset_catalog(shared);
  if (!catalog.ok()) return base::err(std::move(catalog).error());
  auto active = shared.active_preset_state();
  if (!active.ok()) return base::err(std::move(active).error());
  return PresetLibraryState{summarize(*catalog), std::move(*active)};
}

base::Result<ActivePresetState, PelvarError> apply_preset(
    const std::shared_ptr<BrimletDeviceShared>& shared, std::string_view preset_id) {
  auto catalog = preset_catalog(*shared);
  if (!catalog.ok()) return base::err(std::move(catalog).error());
  auto entry = presets::find_preset(*catalog, preset_id);
  if (!entry.ok()) return base::err(std::move(entry).error());
  BASE_TRY(shared->store_active_preset(ActivePresetPersistentState::from(*entry), true));
  BASE_TRY(write_preset_values(shared, entry->values));
  return shared->active_preset_state();
}

base::Result<ActivePresetState, PelvarError> step_active_preset(
    const std::shared_ptr<BrimletDeviceShared>& shared, presets::PresetStepDirection direction) {
  auto catalog = preset_catalog(*shared);
  if (!catalog.ok()) return base::err(std::move(catalog).error());
  auto active = shared->read_active_preset();
  if (!active.ok()) return base::err(std::move(active).error());
  const presets::Preset& next = presets::step_preset(*catalog, active->preset_id, direction);
  return apply_preset(shared, next.id);
}

PresetFuture<presets::PresetCatalog> list_presets(std::shared_ptr<BrimletDeviceShared> shared) {
  return async::map(shared->user_preset_store.reload(),
                    [](UserPresetStore::PresetsResult loaded)
                        -> base::Result<presets::PresetCatalog, PelvarError> {
                      if (!loaded.ok()) return base::err(std::move(loaded).error());
                      return summarize(presets::preset_catalog(*loaded));
                    });
}

PresetFuture<PresetLibraryState> save_user_preset(std::shared_ptr<BrimletDeviceShared> shared,
                                                  std::string name) {
  return deferred([shared = std::move(shared), name = std::move(name)]() mutable {
    // The values are those of the moment the request is first polled, not after the file work.
    NormalizedPresetValues values = current_preset_values(*shared->controls);
    return edit_user_presets(
        std::move(shared),
        [name = std::move(name), values](Library& library) {
          return library.create(name, values, now_unix_millis());
        },
        [](BrimletDeviceShared& s, const std::string& id) { return make_active(s, id); });
  });
}

PresetFuture<PresetLibraryState> overwrite_user_preset(std::shared_ptr<BrimletDeviceShared> shared,
                                                       std::string preset_id) {
  return deferred([shared = std::move(shared), preset_id = std::move(preset_id)]() mutable {
    NormalizedPresetValues values = current_preset_values(*shared->controls);
    return edit_user_presets(
        std::move(shared),
        [preset_id = std::move(preset_id),
         values](Library& library) -> base::Result<std::string, PelvarError> {
          BASE_TRY(library.update_values(preset_id, values));
          return preset_id;
        },
        [](BrimletDeviceShared& s, const std::string& id) { return make_active(s, id); });
  });
}

PresetFuture<PresetLibraryState> rename_user_preset(std::shared_ptr<BrimletDeviceShared> shared,
                                                    std::string preset_id, std::string name) {
  return edit_user_presets(
      std::move(shared),
      [preset_id = std::move(preset_id),
       name = std::move(name)](Library& library) -> base::Result<std::string, PelvarError> {
        BASE_TRY(library.rename(preset_id, name));
        return preset_id;
      },
      [](BrimletDeviceShared& s, const std::string& id) -> Status {
        auto record = s.read_active_preset();
        if (!record.ok()) return base::err(std::move(record).error());
        if (record->preset_id != id) return base::Unit{};
        // Only the name follows: the values stay those the preset had when it became active.
        auto catalog = preset_catalog(s);
        if (!catalog.ok()) return base::err(std::move(catalog).error());
        auto entry = presets::find_preset(*catalog, id);
        if (!entry.ok()) return base::err(std::move(entry).error());
        record->name = entry->name;
        return s.store_active_preset(std::move(*record), true);
      });
}

PresetFuture<PresetLibraryState> delete_user_preset(std::shared_ptr<BrimletDeviceShared> shared,
                                                    std::string preset_id) {
  return edit_user_presets(
      std::move(shared),
      [preset_id =
           std::move(preset_id)](Library& library) -> base::Result<std::string, PelvarError> {
        BASE_TRY(library.remove(preset_id));
        return preset_id;
      },
      &leave_active_preset);
}

}  // namespace brimlet_core_device
