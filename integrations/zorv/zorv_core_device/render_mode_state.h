// Which render mode the current processor was built with and which one the next activation
// will use. Shared by activation, deactivation and the render adapter under its own lock.
// Lock order: this lock before the device lock (device_lock.h). Activation holds both, this
// one outside; deactivation takes them one after the other and never holds both. Main
// thread.
#pragma once

#include "base/poison_mutex.h"
#include "zorv_clap_adapter/interface/extensions/render.h"

namespace zorv_core_device {

struct RenderModeRecord {
  bool active = false;  // an activated processor exists
  zorv_clap_adapter::RenderMode active_mode = zorv_clap_adapter::RenderMode::Realtime;
  zorv_clap_adapter::RenderMode requested_mode = zorv_clap_adapter::RenderMode::Realtime;
};

using RenderModeState = base::PoisonMutex<RenderModeRecord>;

// Stops the process when a previous holder failed inside the lock.
base::PoisonGuard<RenderModeRecord> lock_render_mode(RenderModeState& state);

}  // namespace zorv_core_device
