// What the GUI shell keeps for the GUI thread: the run-loop guard its first lease took and
// its runtime registry, in one object so that when the thread ends the registry (whose
// runtimes hold leases) goes before the guard. Only the GUI thread uses it.
#pragma once

#include <optional>
#include <vector>

#include "run_loop/callback.h"
#include "run_loop/run_loop.h"
#include "zorv_qelt_gui/src/gui_thread_tasks.h"

namespace zorv_qelt_gui::detail {

struct GuiThreadState {
  // Emptied when the lease count reaches 0. Declared first: it goes last.
  std::optional<run_loop::RunLoopGuard> guard;
  RegistryEntries entries;
  bool held = false;  // the registry is in use
  std::vector<run_loop::Callback> set_aside;  // tasks that came while it was held
};

// The calling thread's state, made on first use.
GuiThreadState& this_thread_state();
// Ends the calling thread's state when it holds nothing, so that code about to be unloaded
// leaves none behind (a state still in use when the code goes is left, not destroyed).
void end_this_thread_state_if_unused();

}  // namespace zorv_qelt_gui::detail
