// The plug-in side of the CLAP GUI extension for an editor that is a web view. The host's
// calls arrive here through the adapter: the controller keeps one session per `create`,
// takes a GUI-thread lease at the first `set_parent`, and has the runtime created by a
// task on the run loop (never inside the host's call), through its factory; later calls
// go to the runtime through its handle. Host sizes are in the host's units (see
// host_units.h); the editor's size and scale live in the shared resize handle. When the
// factory names its page's colour, `set_parent` puts a backdrop in that colour into the
// host's window at once (editor_backdrop.h) and the runtime is made inside it; the backdrop
// follows the editor's size, scale and visibility and goes with the session.
// Any thread: state sits under one lock, taken before the resize handle's; no lock is held
// while a runtime, the factory, a lease or the host is called. Off the run-loop thread,
// success from `show`, `hide`, `set_size` and `set_scale` only means the runtime's part was
// queued.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "run_loop/platform.h"
#include "zorv_clap_adapter/host_context.h"
#include "zorv_clap_adapter/interface/extensions/gui.h"
#include "zorv_qelt_gui/editor_backdrop.h"
#include "zorv_qelt_gui/gui_runtime.h"
#include "zorv_qelt_gui/gui_runtime_handle.h"
#include "zorv_qelt_gui/resize_handle.h"

namespace zorv_qelt_gui {

namespace detail {
struct ControllerShared;
}

// The monotonic time the recreate delay is measured with.
using MonotonicClock = std::function<run_loop::Clock::time_point()>;

class QeltGuiController final : public zorv_clap_adapter::PluginGuiExtension,
                                public zorv_clap_adapter::PluginGuiApiSupportExtension,
                                public zorv_clap_adapter::PluginGuiQueryExtension,
                                public zorv_clap_adapter::PluginGuiMainThreadExtension,
                                public std::enable_shared_from_this<QeltGuiController> {
 public:
  static std::shared_ptr<QeltGuiController> make(
      std::unique_ptr<QeltGuiFactory> factory, std::shared_ptr<QeltGuiResizeHandle> resize,
      zorv_clap_adapter::HostContext host_context,
      MonotonicClock clock = [] { return run_loop::Clock::now(); },
      BackdropMaker backdrops = x11_backdrops());
  // Closes the editor of the last session.
  ~QeltGuiController() override;

  // All three views are the controller itself.
  std::shared_ptr<zorv_clap_adapter::PluginGuiApiSupportExtension> api_support() override;
  std::shared_ptr<zorv_clap_adapter::PluginGuiQueryExtension> query() override;
  std::shared_ptr<zorv_clap_adapter::PluginGuiMainThreadExtension> main_thread() override;

  // Only the platform's embedded API, never floating.
  bool is_api_supported(zorv_clap_adapter::GuiApi api, bool floating) const override;
  std::optional<std::pair<zorv_clap_adapter::GuiApi, bool>> preferred_api() const override;
  zorv_clap_adapter::PluginResult<zorv_clap_adapter::GuiSize> get_size() const override;
  bool can_resize() const override;
  std::optional<zorv_clap_adapter::GuiResizeHints> resize_hints() const override;
  // Clamped to the editor's limits; never fails.
  zorv_clap_adapter::PluginResult<zorv_clap_adapter::GuiSize> adjust_size(
      zorv_clap_adapter::GuiSize size) const override;

  // A new session (the previous editor is closed); "unsupported GUI configuration" for any
  // other API or a floating window.
  zorv_clap_adapter::PluginStatus create(zorv_clap_adapter::GuiApi api, bool floating) override;
  void destroy() override;
  // "invalid GUI scale" unless finite, normal and above 0.
  zorv_clap_adapter::PluginStatus set_scale(double scale) override;
  zorv_clap_adapter::PluginStatus set_size(zorv_clap_adapter::GuiSize size) override;
  // Returns before the runtime exists. A reparent comes from the run-loop thread only.
  zorv_clap_adapter::PluginStatus set_parent(zorv_clap_adapter::HostWindow window) override;
  zorv_clap_adapter::PluginStatus show() override;
  zorv_clap_adapter::PluginStatus hide() override;

  QeltGuiController(std::shared_ptr<detail::ControllerShared> shared,
                    zorv_clap_adapter::HostContext host_context);

 private:
  // What the operations read of the current session.
  struct SessionView {
    std::optional<GuiRuntimeHandle> runtime;
    uint64_t generation = 0;
    bool has_parent = false;
  };
  std::optional<SessionView> current_session() const;
  // Records the visibility while the session of `generation` is current; its backdrop follows.
  void set_visible(uint64_t generation, bool visible);
  // The backdrop for an editor in `window`, when the factory names its page's colour and one
  // can be made there.
  std::unique_ptr<EditorBackdrop> make_backdrop(const zorv_clap_adapter::HostWindow& window,
                                                bool visible) const;

  const std::shared_ptr<detail::ControllerShared> shared_;
  const zorv_clap_adapter::HostContext host_context_;
};

}  // namespace zorv_qelt_gui
