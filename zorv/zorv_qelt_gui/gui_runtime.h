// The editor's runtime behind the GUI shell and the factory that makes it. A runtime lives
// on the GUI thread (the run-loop thread) from its creation to its drop, which closes the
// editor; the shell keeps it under a GuiRuntimeHandle. Sizes given to a runtime are in the
// editor's logical units; the scale it receives is the host's, which a runtime applies as
// its page zoom where host sizes are physical pixels. Factories are shared by all threads
// but called on the GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

#include "run_loop/run_loop.h"
#include "zorv_clap_adapter/interface/error.h"
#include "zorv_clap_adapter/interface/types.h"
#include "zorv_qelt_gui/parent_window_handle.h"

namespace zorv_qelt_gui {

class QeltGuiRuntime {
 public:
  // Dropping the runtime closes the editor.
  virtual ~QeltGuiRuntime() = default;
  virtual zorv_clap_adapter::PluginStatus set_scale(double scale) = 0;
  virtual zorv_clap_adapter::PluginStatus set_size(uint32_t width, uint32_t height) = 0;
  // `run_loop` lets the runtime start timers and spawn work while it is shown.
  virtual zorv_clap_adapter::PluginStatus show(const run_loop::RunLoopLocal& run_loop) = 0;
  virtual zorv_clap_adapter::PluginStatus hide() = 0;
};

// True on the calling thread while the shell runs an operation of one of its runtimes or
// drops one. A runtime that waits there must not turn the run loop: the shell's own work that
// the turn would run has to wait for the registry anyway.
bool runtime_registry_held();

class QeltGuiFactory {
 public:
  virtual ~QeltGuiFactory() = default;
  // Whether an editor can open on this system at all, asked when the host creates the GUI so
  // that it hears at once; the reason when not.
  virtual base::Status<std::string> can_open() { return base::ok_status<std::string>(); }
  // The colour (red, green, blue, alpha) the editor's page starts on: the editor's area shows
  // it from the moment the host hands its window over (editor_backdrop.h). None: the host's
  // window shows there until the editor draws.
  virtual std::optional<std::array<uint8_t, 4>> page_background() const { return std::nullopt; }
  // Builds the editor in `parent` at the logical size `width` x `height`; the shell sends
  // the host's scale right after. A factory decides for itself which configurations it
  // accepts.
  virtual zorv_clap_adapter::PluginResult<std::unique_ptr<QeltGuiRuntime>> create_gui_runtime(
      const run_loop::RunLoopLocal& run_loop, zorv_clap_adapter::GuiApi api, bool is_floating,
      uint32_t width, uint32_t height, const ParentWindowHandle& parent) = 0;
};

}  // namespace zorv_qelt_gui
