#include "zorv_qelt_gui/gui_thread_lease.h"

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/thread_id.h"
#include "run_loop/run_loop.h"
#include "zorv_log/log.h"
#include "zorv_qelt_gui/src/gui_thread_state.h"

namespace zorv_qelt_gui {
namespace {

using zorv_clap_adapter::PluginError;

constexpr std::string_view kTarget = "zorv_qelt_gui::runtime";

// The process-wide lease state. The lock is taken alone; nothing that can call back into
// the leases (dropping a run-loop guard) happens while it is held.
std::mutex g_mutex;
std::optional<uint64_t> g_owner;
uint64_t g_ref_count = 0;

// The run-loop guard the first lease took on this thread; emptied when the count is 0.
std::optional<run_loop::RunLoopGuard>& guard_slot() { return detail::this_thread_state().guard; }

// One step down; clears the owner at 0. True when it reached 0. The lock is held.
bool count_down_locked(uint64_t caller) {
  if (g_ref_count > 0) --g_ref_count;
  ZLOG_DEBUG(kTarget, "qelt GUI thread lease: released on thread {}; ref_count={}",
             base::thread_id_text(caller), g_ref_count);
  if (g_ref_count > 0) return false;
  g_owner.reset();
  ZLOG_DEBUG(kTarget, "qelt GUI thread lease: owner cleared");
  return true;
}

// A release on the calling thread, which owns the lease.
void release_here() {
  {
    std::lock_guard lock(g_mutex);
    if (!count_down_locked(base::current_thread_number())) return;
  }
  std::optional<run_loop::RunLoopGuard> guard;
  if (auto& slot = guard_slot()) {
    guard.emplace(std::move(*slot));
    slot.reset();
  }
  // The last guard shuts the run loop down here, with no lock held.
}

// A release meant for the owner thread. When it is released without having run there (it
// could not be posted, or the run loop went away first), the count is released directly,
// as the owner thread will not do it any more. The guard of that thread, if it still
// has one, is replaced by its next first lease.
class PendingRelease {
 public:
  PendingRelease() = default;
  PendingRelease(const PendingRelease&) = delete;
  PendingRelease& operator=(const PendingRelease&) = delete;
  ~PendingRelease() {
    if (done_) return;
    std::lock_guard lock(g_mutex);
    ZLOG_ERROR(kTarget, "qelt GUI thread lease: failed to release on owner thread");
    count_down_locked(base::current_thread_number());
  }
  void run() {
    done_ = true;
    release_here();
  }

 private:
  bool done_ = false;
};

}  // namespace

zorv_clap_adapter::PluginResult<GuiThreadLease> GuiThreadLease::acquire() {
  const uint64_t caller = base::current_thread_number();
  ZLOG_DEBUG(kTarget, "qelt GUI thread lease: acquire requested on thread {}",
             base::thread_id_text(caller));
  std::lock_guard lock(g_mutex);
  if (g_owner && *g_owner != caller) {
    ZLOG_DEBUG(kTarget, "qelt GUI thread lease: rejecting thread {}; owner is {}",
               base::thread_id_text(caller), base::thread_id_text(*g_owner));
    return base::err(PluginError::unsupported_host_gui_threading_model());
  }
  if (g_ref_count == 0) {
    auto guard = run_loop::RunLoop::init();
    if (!guard.ok()) {
      ZLOG_DEBUG(kTarget, "qelt GUI thread lease: RunLoop::init failed");
      return base::err(PluginError::unsupported_host_gui_threading_model());
    }
    // A guard left behind by a lost release belongs to the same run loop, which the new
    // guard keeps alive while the old one goes.
    auto& slot = guard_slot();
    slot.reset();
    slot.emplace(std::move(guard).value());
  }
  g_owner = caller;
  ++g_ref_count;
  ZLOG_DEBUG(kTarget, "qelt GUI thread lease: acquired on thread {}; ref_count={}",
             base::thread_id_text(caller), g_ref_count);
  return GuiThreadLease(caller);
}

GuiThreadLease::GuiThreadLease(GuiThreadLease&& other) noexcept
    : owner_thread_(other.owner_thread_), active_(std::exchange(other.active_, false)) {}

GuiThreadLease& GuiThreadLease::operator=(GuiThreadLease&& other) noexcept {
  if (this != &other) {
    drop();
    owner_thread_ = other.owner_thread_;
    active_ = std::exchange(other.active_, false);
  }
  return *this;
}

GuiThreadLease::~GuiThreadLease() { drop(); }

void GuiThreadLease::drop() {
  if (!active_) return;
  const uint64_t caller = base::current_thread_number();
  ZLOG_DEBUG(kTarget, "qelt GUI thread lease: dropping on thread {}",
             base::thread_id_text(caller));
  active_ = false;
  if (caller == owner_thread_) {
    release_here();
    return;
  }
  ZLOG_DEBUG(kTarget, "qelt GUI thread lease: dispatching release from thread {} to owner {}",
             base::thread_id_text(caller), base::thread_id_text(owner_thread_));
  auto pending = std::make_unique<PendingRelease>();
  auto sender = run_loop::RunLoop::sender();
  if (!sender.ok()) return;  // `pending` releases directly
  sender->post([pending = std::move(pending)]() mutable {
    if (!run_loop::RunLoop::current_local().ok()) return;  // released directly as it goes
    pending->run();
  });
}

uint64_t GuiThreadLease::ref_count() {
  std::lock_guard lock(g_mutex);
  return g_ref_count;
}

std::optional<uint64_t> GuiThreadLease::owner() {
  std::lock_guard lock(g_mutex);
  return g_owner;
}

}  // namespace zorv_qelt_gui
