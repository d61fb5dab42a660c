#include "zorv_clap_adapter/src/abi/instance_guards.h"

#include <sched.h>

#include <utility>

#include "base/thread_id.h"
#include "zorv_log/log.h"
#include "zorv_log/rt.h"

namespace zorv_clap_adapter::abi {
namespace {

constexpr std::string_view kAbiTarget = "zorv_clap_adapter::abi";

}  // namespace

const void* current_thread_marker() {
  thread_local const char marker = 0;
  return &marker;
}

void RtDepth::enter() {
  if (count_.fetch_add(1) == 0) owner_.store(current_thread_marker());
}

void RtDepth::leave() {
  if (count_.load() == 1) owner_.store(nullptr);
  count_.fetch_sub(1);
}

bool RtDepth::owned_by_current_thread() const {
  return count_.load() != 0 && owner_.load() == current_thread_marker();
}

bool ProcessorSlots::try_acquire() {
  bool expected = false;
  if (busy_.compare_exchange_strong(expected, true)) return true;
  contention_.store(true, std::memory_order_relaxed);
  return false;
}

void ProcessorSlots::acquire_blocking(bool mark) {
  for (;;) {
    bool expected = false;
    if (busy_.compare_exchange_strong(expected, true)) return;
    if (mark) contention_.store(true, std::memory_order_relaxed);
    sched_yield();
  }
}

void ProcessorSlots::release() {
  busy_.store(false, std::memory_order_release);
  if (contention_.exchange(false)) {
    using zorv_log::Level;
    if (zorv_log::rt::rt_log_enabled(Level::Debug, kAbiTarget)) {
      zorv_log::rt::write_rt_log(Level::Debug, kAbiTarget, "processor.busy clear pd={} fd={}",
                                 process_depth_.count(), flush_depth_.count());
    }
  }
}

bool ProcessorSlots::has_active_processor() {
  if (!try_acquire()) return true;
  bool present = active_ != nullptr;
  release();
  return present;
}

void ProcessorSlots::put_processor_blocking(std::unique_ptr<ActiveProcessor> processor) {
  acquire_blocking(false);
  std::unique_ptr<ActiveProcessor> previous = std::exchange(active_, std::move(processor));
  active_present_.store(active_ != nullptr);
  busy_.store(false, std::memory_order_release);
  // Destroyed outside the flag: a processor's destructor may take its time.
  previous.reset();
}

std::unique_ptr<ActiveProcessor> ProcessorSlots::take_active_processor() {
  acquire_blocking(true);
  std::unique_ptr<ActiveProcessor> taken = std::move(active_);
  if (taken != nullptr) active_present_.store(false);
  release();
  return taken;
}

void ProcessorSlots::put_inactive_processor_blocking(std::unique_ptr<InactiveProcessor> processor) {
  acquire_blocking(false);
  std::unique_ptr<InactiveProcessor> previous = std::exchange(inactive_, std::move(processor));
  busy_.store(false, std::memory_order_release);
  previous.reset();
}

std::unique_ptr<InactiveProcessor> ProcessorSlots::take_inactive_processor() {
  acquire_blocking(true);
  std::unique_ptr<InactiveProcessor> taken = std::move(inactive_);
  release();
  return taken;
}

std::unique_ptr<InactiveProcessor> ProcessorSlots::try_take_inactive_processor() {
  if (!try_acquire()) return nullptr;
  std::unique_ptr<InactiveProcessor> taken = std::move(inactive_);
  release();
  return taken;
}

void ProcessorSlots::wait_idle() {
  acquire_blocking(true);
  release();
}

bool LifecycleGuard::try_acquire() {
  bool expected = false;
  if (!busy_.compare_exchange_strong(expected, true)) return false;
  std::lock_guard<std::mutex> lock(owner_mutex_);
  owner_ = base::current_thread_number();
  return true;
}

void LifecycleGuard::acquire_blocking() {
  if (try_acquire()) return;
  waiters_.fetch_add(1);
  while (!try_acquire()) sched_yield();
  waiters_.fetch_sub(1);
}

bool LifecycleGuard::acquire_detecting_reentry() {
  const uint64_t self = base::current_thread_number();
  if (try_acquire()) return true;
  waiters_.fetch_add(1);
  while (!try_acquire()) {
    {
      std::lock_guard<std::mutex> lock(owner_mutex_);
      if (owner_ == self) {
        waiters_.fetch_sub(1);
        return false;
      }
    }
    sched_yield();
  }
  waiters_.fetch_sub(1);
  return true;
}

void LifecycleGuard::release() {
  {
    std::lock_guard<std::mutex> lock(owner_mutex_);
    owner_ = 0;
  }
  busy_.store(false, std::memory_order_release);
}

bool GuiThread::claim_or_check(std::string_view callback) { return check(callback, true); }

bool GuiThread::check_only(std::string_view callback) { return check(callback, false); }

bool GuiThread::check(std::string_view callback, bool claim) {
  const uint64_t self = base::current_thread_number();
  uint64_t expected = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_ == 0) {
      if (!claim) return false;
      thread_ = self;
      return true;
    }
    if (thread_ == self) return true;
    expected = thread_;
  }
  ZLOG_ERROR(kAbiTarget,
             "rejecting CLAP GUI main-thread callback from a different thread: callback={} "
             "expected=ThreadId({}) current=ThreadId({})",
             callback, expected, self);
  return false;
}

void GuiThread::forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  thread_ = 0;
}

bool GuiCallbackBusy::try_set() {
  uint8_t bits = bits_.load();
  for (;;) {
    if ((bits & 1) != 0) return false;
    if (bits_.compare_exchange_weak(bits, static_cast<uint8_t>(bits | 1))) return true;
  }
}

bool GuiCallbackBusy::clear() {
  uint8_t bits = bits_.load();
  while (!bits_.compare_exchange_weak(bits, static_cast<uint8_t>(bits & ~3u))) {
  }
  return (bits & 2) != 0;
}

GuiCallbackBusy::DestroyClaim GuiCallbackBusy::claim_for_destroy() {
  uint8_t bits = bits_.load();
  for (;;) {
    const bool running = (bits & 1) != 0;
    const uint8_t next = static_cast<uint8_t>(running ? (bits | 2) : (bits | 1));
    if (bits_.compare_exchange_weak(bits, next)) {
      return running ? DestroyClaim::Deferred : DestroyClaim::Acquired;
    }
  }
}

void StateLoadsRunning::enter() { bits_.fetch_add(1); }

bool StateLoadsRunning::leave() { return bits_.fetch_sub(1) - 1 == kDestroyDeferred; }

bool StateLoadsRunning::defer_destroy() {
  uint32_t bits = bits_.load();
  for (;;) {
    if ((bits & ~kDestroyDeferred) == 0) return false;
    if (bits_.compare_exchange_weak(bits, bits | kDestroyDeferred)) return true;
  }
}

}  // namespace zorv_clap_adapter::abi
