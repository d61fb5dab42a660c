/*
 * Passes clip trace entries from one writing thread to a reader through a fixed ring of atomic
 * slots, without a lock. push fills a slot and then stamps it with its running position;
 * read_recent accepts a slot only if the stamp matches both before and after the copy. An entry
 * overwritten by a later lap is therefore skipped rather than returned half old and half new.
 */
#include "telemetry/clip_activity_ring.h"

#include <bit>

namespace brimlet_core_device::telemetry {
namespace {

// Both floats keep their exact bits and share one atomic word, so a reader cannot see one without
// the other.
std::uint64_t pack(float hi, float lo) {
  return (std::uint64_t{std::bit_cast<std::uint32_t>(hi)} << 32) | std::bit_cast<std::uint32_t>(lo);
}
float high(std::uint64_t v) { return std::bit_cast<float>(static_cast<std::uint32_t>(v >> 32)); }
float low(std::uint64_t v) { return std::bit_cast<float>(static_cast<std::uint32_t>(v)); }

}  // namespace

ClipActivityRing::Slot::Slot() : levels(pack(-120.0f, 0.0f)) {}

ClipActivityRing::ClipActivityRing() : slots_(new Slot[kSlotCount]) {}

void ClipActivityRing::push(const ClipTraceEntry& entry) {
  // The position is loaded here and stored as k + 1 at the end, not incremented atomically. Two
  // concurrent pushes would pick the same slot, so there must be one writer.
  const std::uint64_t k = write_position_.load(std::memory_order_relaxed);
  Slot& slot = slots_[k % kSlotCount];
  slot.sequence.store(kEmpty, std::memory_order_relaxed);
  // Orders the kEmpty mark before the field writes: a reader that picks up a new field value then
  // fails its second stamp check.
  std::atomic_thread_fence(std::memory_order_release);
  slot.bucket_index.store(entry.bucket_index, std::memory_order_relaxed);
  slot.levels.store(pack(entry.original_db, entry.gain_reduction_db), std::memory_order_relaxed);
  slot.reductions.store(pack(entry.hard_gain_reduction_db, entry.soft_gain_reduction_limit_db),
                        std::memory_order_relaxed);
  slot.activity.store(entry.activity, std::memory_order_relaxed);
  slot.sequence.store(k, std::memory_order_release);
  write_position_.store(k + 1, std::memory_order_release);
}

void ClipActivityRing::drop_unread() {
  read_position_.store(write_position_.load(std::memory_order_acquire), std::memory_order_release);
}

std::vector<ClipTraceEntry> ClipActivityRing::read_recent() {
  const std::uint64_t end = write_position_.load(std::memory_order_acquire);
  const std::uint64_t read = read_position_.load(std::memory_order_acquire);
  const std::uint64_t unread = end > read ? end - read : 0;
  // At most kMaxRead entries are returned, the newest ones. With a limit of 728 and 5000 unread,
  // start is 4272.
  const std::uint64_t start = unread > kMaxRead ? end - kMaxRead : (end > read ? read : end);
  std::vector<ClipTraceEntry> out;
  out.reserve(static_cast<std::size_t>(end - start));
  for (std::uint64_t k = start; k < end; ++k) {
    const Slot& slot = slots_[k % kSlotCount];
    if (slot.sequence.load(std::memory_order_acquire) != k) continue;
    ClipTraceEntry e;
    e.bucket_index = slot.bucket_index.load(std::memory_order_relaxed);
    const std::uint64_t levels = slot.levels.load(std::memory_order_relaxed);
    const std::uint64_t reductions = slot.reductions.load(std::memory_order_relaxed);
    const std::uint8_t activity = slot.activity.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // Overwritten while we copied it: the writer has lapped us, the entry is gone.
    if (slot.sequence.load(std::memory_order_relaxed) != k) continue;
    e.original_db = high(levels);
    e.gain_reduction_db = low(levels);
    e.hard_gain_reduction_db = high(reductions);
    e.soft_gain_reduction_limit_db = low(reductions);
    e.activity = activity == 2 ? 2 : (activity == 1 ? 1 : 0);
    out.push_back(e);
  }
  // Skipped entries count as read too and are not tried again.
  read_position_.store(end, std::memory_order_release);
  return out;
}

}  // namespace brimlet_core_device::telemetry
