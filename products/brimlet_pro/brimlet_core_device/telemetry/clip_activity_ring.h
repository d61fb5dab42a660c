// Finished clip-trace buckets of one channel on their way from the audio thread (single
// writer) to the telemetry request (single reader). Lock-free; every slot carries its own
// sequence so a reader never takes a half-written entry. A reader that falls more than the
// ring's size behind loses the overwritten entries.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "telemetry/clip_trace_entry.h"

namespace brimlet_core_device::telemetry {

class ClipActivityRing {
 public:
  static constexpr std::uint64_t kSlotCount = 4096;
  // A read hands over at most this many entries, the newest.
  static constexpr std::uint64_t kMaxRead = 728;

  ClipActivityRing();

  // Writer side.
  void push(const ClipTraceEntry& entry);
  // Forgets everything unread (a processing session starts or ends).
  void drop_unread();

  // Reader side: the unread entries, oldest first, at most the newest `kMaxRead`; consumes them.
  std::vector<ClipTraceEntry> read_recent();

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  // The entry is spread over atomic words so that a concurrent read is a race the
  // sequence check settles, never undefined behaviour.
  struct Slot {
    std::atomic<std::uint64_t> sequence{kEmpty};
    std::atomic<std::uint64_t> bucket_index{0};
    std::atomic<std::uint64_t> levels{0};      // original_db, gain_reduction_db
    std::atomic<std::uint64_t> reductions{0};  // hard_gain_reduction_db, soft limit
    std::atomic<std::uint8_t> activity{0};
    Slot();
  };

  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::uint64_t> read_position_{0};
  std::atomic<std::uint64_t> write_position_{0};
};

}  // namespace brimlet_core_device::telemetry
