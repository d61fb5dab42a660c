// Parameter events a device reports (gestures and value changes) on their way to the host.
// Host output events exist only inside a process or flush call, so writers queue them here
// and ask the host for a flush; the instance's processor drains the queue into that call's
// output events. Writers: any thread (they may yield while a drain runs). Drain: the audio
// thread or whichever thread flushes; it never waits, allocates or frees.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zorv_clap_adapter/interface/host.h"
#include "zorv_pelvar_common/host_events.h"

namespace zorv_core_device {

struct QueuedParamEvent {
  enum class Kind : uint8_t { GestureBegin, GestureEnd, Value };
  Kind kind = Kind::Value;
  uint32_t param_id = 0;
  double value = 0.0;  // host value; Value only
};

class ParamOutputQueue {
 public:
  // Room for this many events before a writer has to grow the ring.
  static constexpr std::size_t kInitialCapacity = 1024;

  explicit ParamOutputQueue(std::shared_ptr<zorv_clap_adapter::HostParams> host_params);

  // Appends the event, then asks the host for a flush.
  void push(const QueuedParamEvent& event);

  // Offers the queued events to the host in order. An event the host refuses, and all behind
  // it, stay for the next drain; while a writer holds the queue nothing is drained.
  void drain(zorv_pelvar_common::HostOutputEvents& output);

  // Queued events, for diagnostics and tests; takes the queue like a writer.
  std::size_t len();

 private:
  // Growth happens here, on the writer's thread, never in drain.
  void grow_locked();
  void lock_for_writer();
  void unlock() { busy_.store(false, std::memory_order_release); }

  std::shared_ptr<zorv_clap_adapter::HostParams> host_params_;
  std::vector<QueuedParamEvent> ring_;
  std::size_t head_ = 0;
  std::size_t len_ = 0;
  std::atomic<bool> busy_{false};
};

}  // namespace zorv_core_device
