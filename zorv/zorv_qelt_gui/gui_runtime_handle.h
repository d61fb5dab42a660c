// The number under which a GUI runtime is kept on the GUI thread, and the operations on it.
// Each operation runs at once when the caller is the run-loop thread and is otherwise
// posted there; posted operations run in posting order and log the runtime's result, and
// the caller's success then only means that the operation was queued. `create` runs on the
// GUI thread only; everything else on any thread. A runtime must not call these operations
// from inside its own operations or its drop.
#pragma once

#include <cstdint>

#include "run_loop/run_loop.h"
#include "zorv_clap_adapter/interface/error.h"
#include "zorv_qelt_gui/gui_config.h"
#include "zorv_qelt_gui/gui_runtime.h"
#include "zorv_qelt_gui/parent_window_handle.h"

namespace zorv_qelt_gui {

class GuiRuntimeHandle {
 public:
  explicit GuiRuntimeHandle(uint64_t id) : id_(id) {}
  // Numbers start at 1 and are never reused in the process.
  uint64_t id() const { return id_; }

  // Takes a GUI-thread lease for the runtime, asks `factory` for it and keeps it with the
  // lease; the factory's error is returned and its lease released. GUI thread only.
  static zorv_clap_adapter::PluginResult<GuiRuntimeHandle> create(
      QeltGuiFactory& factory, const GuiConfig& config, uint32_t width, uint32_t height,
      const ParentWindowHandle& parent, const run_loop::RunLoopLocal& run_loop);

  // Run directly: the runtime's result, or InvalidState for a handle that is not kept.
  // Posted: success once queued, InvalidState when there is no run loop to post to.
  zorv_clap_adapter::PluginStatus set_size(uint32_t width, uint32_t height) const;
  zorv_clap_adapter::PluginStatus set_scale(double scale) const;
  zorv_clap_adapter::PluginStatus show() const;
  zorv_clap_adapter::PluginStatus hide() const;
  // Always posted, also on the run-loop thread: the runtime sees the size on a later turn.
  zorv_clap_adapter::PluginStatus post_set_size(uint32_t width, uint32_t height) const;
  // Posts the removal of the runtime (it is dropped there, then its lease released).
  void destroy() const;

  friend bool operator==(const GuiRuntimeHandle&, const GuiRuntimeHandle&) = default;

 private:
  uint64_t id_;
};

// Drops, on the calling thread, the runtimes still kept there: those whose removal is still
// queued because the host has not turned its main loop since it destroyed them. For the
// plug-in's last deinit on the GUI thread, before its code may be unloaded: a queued removal
// would otherwise never run, and the editors, their leases and the run loop would outlive
// the code. Posted operations on them then find nothing. Not from inside a runtime. The
// thread's GUI state, when nothing is left in it, goes too.
void drop_runtimes_left_on_this_thread();

}  // namespace zorv_qelt_gui
