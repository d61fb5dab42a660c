#include "zorv_qelt_gui/src/gui_thread_state.h"

#include "base/thread_slot.h"

namespace zorv_qelt_gui::detail {

namespace {

base::ThreadSlot<GuiThreadState>& slot() {
  static base::ThreadSlot<GuiThreadState> slot;
  return slot;
}

}  // namespace

GuiThreadState& this_thread_state() { return slot().get(); }

void end_this_thread_state_if_unused() {
  GuiThreadState& state = this_thread_state();
  if (!state.guard && state.entries.empty() && !state.held && state.set_aside.empty()) {
    slot().reset_here();
  }
}

}  // namespace zorv_qelt_gui::detail
