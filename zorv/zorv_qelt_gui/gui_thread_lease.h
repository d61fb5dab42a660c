// Pins the process's GUI thread: the first lease joins the run loop on the calling thread,
// which stays the only thread that may hold leases until the last one is released; the
// run loop is kept joined as long as any lease lives. Leases may be dropped on any thread:
// away from the owner the release is posted there, and when it cannot run there (the run
// loop is gone, as when the owner thread has ended) the count is released directly, so
// that a lost release never pins the GUI thread for good.
#pragma once

#include <cstdint>
#include <optional>

#include "zorv_clap_adapter/interface/error.h"

namespace zorv_qelt_gui {

class GuiThreadLease {
 public:
  // A lease on the calling thread: UnsupportedHostGuiThreadingModel when another thread owns
  // the GUI thread, or when the run loop cannot be joined here. Any thread.
  static zorv_clap_adapter::PluginResult<GuiThreadLease> acquire();

  GuiThreadLease(GuiThreadLease&& other) noexcept;
  GuiThreadLease& operator=(GuiThreadLease&& other) noexcept;
  GuiThreadLease(const GuiThreadLease&) = delete;
  GuiThreadLease& operator=(const GuiThreadLease&) = delete;
  // Releases the lease (see above). Any thread.
  ~GuiThreadLease();

  // The process-unique number of the thread that acquired it.
  uint64_t owner_thread() const { return owner_thread_; }

  // Test readouts of the process-wide state.
  static uint64_t ref_count();
  static std::optional<uint64_t> owner();

 private:
  explicit GuiThreadLease(uint64_t owner_thread) : owner_thread_(owner_thread), active_(true) {}
  void drop();

  uint64_t owner_thread_ = 0;
  bool active_ = false;
};

}  // namespace zorv_qelt_gui
