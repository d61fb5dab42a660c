/*
 * Tests that the ring returns entries whole and only once, limits a late reader to the newest 728
 * and never allocates on push.
 */
#include "telemetry/clip_activity_ring.h"

#include <gtest/gtest.h>

#include "test_support/alloc_counter.h"

namespace brimlet_core_device::telemetry {
namespace {

// The levels all differ, so comparing whole entries also reveals swapped halves of a packed pair.
ClipTraceEntry entry(std::uint64_t index, std::uint8_t activity = 1) {
  return ClipTraceEntry{index, -6.0f, 1.5f, 0.5f, 2.5f, activity};
}

TEST(ClipActivityRing, ReadHandsOverUnreadEntriesOnceAndWhole) {
  ClipActivityRing ring;
  ring.push(entry(10, 2));
  ring.push(entry(11, 7));  // an unknown activity level reads as none
  const auto first = ring.read_recent();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], entry(10, 2));
  EXPECT_EQ(first[1], entry(11, 0));
  EXPECT_TRUE(ring.read_recent().empty());
  ring.push(entry(12));
  ring.drop_unread();
  EXPECT_TRUE(ring.read_recent().empty());
}

TEST(ClipActivityRing, ReaderFarBehindGetsOnlyTheNewest728) {
  // 729 is one more than a read returns, so only entry 0 is lost. After 5000 pushes the result
  // runs from 4272 to 4999.
  for (std::uint64_t pushed : {729u, 4096u, 5000u}) {
    ClipActivityRing ring;
    for (std::uint64_t k = 0; k < pushed; ++k) ring.push(entry(k));
    const auto got = ring.read_recent();
    ASSERT_EQ(got.size(), 728u) << pushed;
    EXPECT_EQ(got.front().bucket_index, pushed - 728);
    EXPECT_EQ(got.back().bucket_index, pushed - 1);
  }
}

TEST(ClipActivityRing, PushDoesNotAllocate) {
  ClipActivityRing ring;
  // Opened after the ring is built, because its constructor allocates the slots.
  test_support::AllocationScope scope;
  for (std::uint64_t k = 0; k < 10000; ++k) ring.push(entry(k));
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace brimlet_core_device::telemetry
