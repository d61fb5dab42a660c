// The per-instance primitives that keep host callbacks apart: the processor busy flag with
// the two processor slots it owns, the lifecycle guard, the realtime depth counters and
// the GUI thread and GUI-callback guards. The audio thread only ever tries the busy flag;
// main-thread hand-overs wait for it by yielding. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "zorv_clap_adapter/interface/process.h"

namespace zorv_clap_adapter::abi {

// A per-thread marker, cheaper than a thread number and valid while the thread lives.
const void* current_thread_marker();

// How many callbacks of one kind run on an instance, and which thread began the run.
class RtDepth {
 public:
  void enter();
  void leave();
  uint32_t count() const { return count_.load(); }
  // True when a callback of this kind runs and the calling thread began it.
  bool owned_by_current_thread() const;

 private:
  std::atomic<uint32_t> count_{0};
  std::atomic<const void*> owner_{nullptr};
};

class RtDepthScope {
 public:
  explicit RtDepthScope(RtDepth& depth) : depth_(depth) { depth_.enter(); }
  ~RtDepthScope() { depth_.leave(); }
  RtDepthScope(const RtDepthScope&) = delete;
  RtDepthScope& operator=(const RtDepthScope&) = delete;

 private:
  RtDepth& depth_;
};

// The busy flag and the slots of the active and inactive processor. The slots are touched
// only while the flag is held.
class ProcessorSlots {
 public:
  ProcessorSlots(const RtDepth& process_depth, const RtDepth& flush_depth)
      : process_depth_(process_depth), flush_depth_(flush_depth) {}

  // Never waits; a failure leaves the contention mark.
  bool try_acquire();
  // Yields between attempts; `mark` leaves the contention mark after each failed attempt.
  void acquire_blocking(bool mark);
  // Releases and turns a contention mark into one debug line.
  void release();

  // Runs `body(active processor or null)` under the flag; false when the flag was taken.
  // The flag is released on every exit: a processor that fails by throwing must not leave
  // the main thread's hand-overs yielding forever.
  template <class Body>
  bool with_processor_mut(Body&& body) {
    if (!try_acquire()) return false;
    Release release{this};
    body(active_.get());
    return true;
  }
  template <class Body>
  bool with_inactive_processor_mut(Body&& body) {
    if (!try_acquire()) return false;
    Release release{this};
    body(inactive_.get());
    return true;
  }

  // A taken flag counts as an existing processor.
  bool has_active_processor();
  void put_processor_blocking(std::unique_ptr<ActiveProcessor> processor);
  std::unique_ptr<ActiveProcessor> take_active_processor();
  void put_inactive_processor_blocking(std::unique_ptr<InactiveProcessor> processor);
  std::unique_ptr<InactiveProcessor> take_inactive_processor();
  std::unique_ptr<InactiveProcessor> try_take_inactive_processor();
  void wait_idle();

  // A hint read without the flag.
  bool active_present() const { return active_present_.load(); }
  bool busy() const { return busy_.load(); }
  // Whether a failed attempt left its mark since the last checking release.
  bool contended() const { return contention_.load(); }

 private:
  struct Release {
    ProcessorSlots* slots;
    ~Release() { slots->release(); }
  };
  std::atomic<bool> busy_{false};
  std::atomic<bool> contention_{false};
  std::atomic<bool> active_present_{false};
  std::unique_ptr<ActiveProcessor> active_;
  std::unique_ptr<InactiveProcessor> inactive_;
  const RtDepth& process_depth_;
  const RtDepth& flush_depth_;
};

// Excludes the lifecycle callbacks and the state load from each other.
class LifecycleGuard {
 public:
  bool try_acquire();
  void acquire_blocking();
  // False (without acquiring) when the calling thread already holds the guard.
  bool acquire_detecting_reentry();
  void release();
  bool held() const { return busy_.load(); }
  // Threads yielding in a blocking acquire right now.
  uint32_t waiters() const { return waiters_.load(); }

 private:
  std::atomic<bool> busy_{false};
  std::atomic<uint32_t> waiters_{0};
  std::mutex owner_mutex_;
  uint64_t owner_ = 0;  // thread number, 0 when free
};

// Releases an acquired lifecycle guard on every exit path.
class LifecycleHold {
 public:
  LifecycleHold() = default;
  explicit LifecycleHold(LifecycleGuard& guard) : guard_(&guard) {}
  ~LifecycleHold() { reset(); }
  LifecycleHold(const LifecycleHold&) = delete;
  LifecycleHold& operator=(const LifecycleHold&) = delete;
  void reset() {
    if (guard_ != nullptr) std::exchange(guard_, nullptr)->release();
  }

 private:
  LifecycleGuard* guard_ = nullptr;
};

// The thread of the first accepted GUI main-thread callback.
class GuiThread {
 public:
  // Records the calling thread when none is recorded; refuses (with the error line) a
  // different thread.
  bool claim_or_check(std::string_view callback);
  // As above, but refuses silently when none is recorded and never records.
  bool check_only(std::string_view callback);
  void forget();

 private:
  bool check(std::string_view callback, bool claim);
  std::mutex mutex_;
  uint64_t thread_ = 0;
};

// Bit 0 of the GUI-callback byte: set while one GUI callback runs. Bit 1: a plug-in
// destroy met a running GUI callback and left the freeing of the instance to it, so that
// the callback never runs on a freed instance.
class GuiCallbackBusy {
 public:
  bool try_set();
  // True when a destroy left the freeing of the instance to the caller.
  [[nodiscard]] bool clear();
  bool is_set() const { return (bits_.load() & 1) != 0; }

  enum class DestroyClaim { Acquired, Deferred };
  // Acquired: bit 0 is now held by the destroy. Deferred: a callback runs; it frees.
  DestroyClaim claim_for_destroy();

 private:
  std::atomic<uint8_t> bits_{0};
};

// How many state loads run on an instance, and whether a destroy met one. A load calls the
// host after it has let go of the instance (the parameter rescan, the latency change it
// found), and a host may destroy the plug-in from inside those calls: the freeing is then
// left to the last load that ends, so that no load returns through a freed instance.
class StateLoadsRunning {
 public:
  void enter();
  // True when a destroy left the freeing of the instance to the caller.
  [[nodiscard]] bool leave();
  // True when a load runs: the freeing is left to it.
  bool defer_destroy();

 private:
  static constexpr uint32_t kDestroyDeferred = 1u << 31;
  std::atomic<uint32_t> bits_{0};  // the count of running loads, and kDestroyDeferred
};

}  // namespace zorv_clap_adapter::abi
