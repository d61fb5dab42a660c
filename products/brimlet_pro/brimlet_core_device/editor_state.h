// What the device tells the editor after a project load: the restored device settings and
// active preset, sent as the payload of a custom event. Plain data; any thread.
#pragma once

#include "brimlet_core_device/active_preset_state.h"
#include "brimlet_core_device/device_settings.h"
#include "settings/global_settings.h"

namespace brimlet_core_device {

struct EditorState {
  PhaseModeState phase_mode;
  OversamplingEditState oversampling;
  ActivePresetState active_preset;
  ClipBoundsLinkState clip_bounds_link;
  settings::BrimletMeterScale meter_scale = settings::BrimletMeterScale::Dbfs;
  friend bool operator==(const EditorState&, const EditorState&) = default;
};

}  // namespace brimlet_core_device
