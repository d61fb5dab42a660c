// What a GUI controller shares with its runtime-creation tasks (which may outlive it): the
// factory, the resize handle, the clock and the session state under the state lock, and
// the creation and teardown of sessions that work on them. Any thread; the creation tasks
// run on the run-loop thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "zorv_clap_adapter/interface/types.h"
#include "zorv_qelt_gui/controller.h"
#include "zorv_qelt_gui/editor_backdrop.h"
#include "zorv_qelt_gui/gui_config.h"
#include "zorv_qelt_gui/gui_runtime.h"
#include "zorv_qelt_gui/gui_runtime_handle.h"
#include "zorv_qelt_gui/gui_thread_lease.h"
#include "zorv_qelt_gui/resize_handle.h"

namespace zorv_qelt_gui::detail {

// The editor opened by the last `create`.
struct GuiSessionRecord {
  std::optional<GuiRuntimeHandle> runtime;
  std::optional<zorv_clap_adapter::HostWindow> parent;
  // Made in `parent` by `set_parent` when the factory names its page's colour; the runtime is
  // made inside it.
  std::unique_ptr<EditorBackdrop> backdrop;
  // Taken by the session's first `set_parent`.
  std::optional<GuiThreadLease> lease;
  uint64_t generation = 0;
  GuiConfig config;
  // True after `create` and `show`, false after `hide`.
  bool visible = true;
};

struct ControllerState {
  std::optional<uint64_t> creating_generation;
  // A creation asked for while another was under way; the last one wins.
  std::optional<uint64_t> pending_creation;
  std::optional<GuiSessionRecord> session;
  std::optional<run_loop::Clock::time_point> last_destroy;
  uint64_t generation_counter = 0;
  bool creating = false;
  // The session was closed while a creation was under way.
  bool destroy_deferred = false;
};

struct ControllerShared {
  ControllerShared(std::shared_ptr<QeltGuiFactory> factory,
                   std::shared_ptr<QeltGuiResizeHandle> resize, MonotonicClock clock,
                   BackdropMaker backdrops)
      : factory(std::move(factory)),
        resize(std::move(resize)),
        clock(std::move(clock)),
        backdrops(std::move(backdrops)) {}

  const std::shared_ptr<QeltGuiFactory> factory;
  const std::shared_ptr<QeltGuiResizeHandle> resize;
  const MonotonicClock clock;
  const BackdropMaker backdrops;
  // The state lock. Taken before the resize handle's lock; a lease is never dropped and the
  // runtime, factory or host never called while it is held.
  std::mutex mutex;
  ControllerState state;

  // Sets last_destroy to now, under the state lock.
  void mark_destroyed();
  // Sizes the session's backdrop, if any, to the editor's size in the host's units now.
  void fit_backdrop();
};

// Posts the creation of generation `generation`'s runtime, or parks it while another
// creation is under way. InvalidState when the session is gone or replaced, has no parent
// or lease, or the task cannot be posted.
zorv_clap_adapter::PluginStatus schedule_runtime_creation(
    const std::shared_ptr<ControllerShared>& shared, uint64_t generation);

// Closes the current session (a creation under way discards its runtime later).
void destroy_gui_session(ControllerShared& shared);

// Destroys the taken session's runtime and drops its lease; whether a runtime was destroyed.
bool drop_session(std::optional<GuiSessionRecord> session);

}  // namespace zorv_qelt_gui::detail
