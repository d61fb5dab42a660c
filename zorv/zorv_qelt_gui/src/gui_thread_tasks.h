// Work of the GUI shell on the GUI thread: the thread's runtime registry and the posting of
// tasks that use it. The registry is held exclusively while a runtime operation or a
// runtime's drop runs; a runtime that waits in place (turning the run loop) lets other
// posted work run meanwhile, so a task that finds the registry held is kept aside and
// posted again, in its order, once the registry is free.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "run_loop/callback.h"
#include "run_loop/run_loop.h"
#include "zorv_qelt_gui/gui_runtime.h"
#include "zorv_qelt_gui/gui_thread_lease.h"

namespace zorv_qelt_gui::detail {

struct RegistryEntry {
  // Members go in reverse order: the runtime is dropped first, then its lease released.
  GuiThreadLease lease;
  std::unique_ptr<QeltGuiRuntime> runtime;
};

using RegistryEntries = std::map<uint64_t, RegistryEntry>;

// Runs `body` with the calling thread's registry held; false (and `body` not run) when it is
// held already, which only a runtime calling back into the registry can cause.
bool with_registry(const std::function<void(RegistryEntries&)>& body);

// Posts `task` to the run loop, to run when the registry is free. False when there is no
// run loop or it is shut down (the task is then released unrun). Any thread.
bool post_gui_task(run_loop::Callback task);
// The same after `delay`, on the run loop of `run_loop` (run-loop thread only).
void schedule_gui_task(const run_loop::RunLoopLocal& run_loop, run_loop::Clock::duration delay,
                       run_loop::Callback task);

}  // namespace zorv_qelt_gui::detail
