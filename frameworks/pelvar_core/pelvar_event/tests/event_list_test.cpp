/*
 * Checks that an event list holds exactly its capacity, refuses further records without
 * allocating, and starts again from the first slot after clear(). It also checks that a wildcard
 * note id survives the record's unsigned field.
 */
#include "pelvar_event/event_list.h"

#include <gtest/gtest.h>

#include "test_support/alloc_counter.h"

namespace pelvar_event {
namespace {

ParamEvent value_event(uint32_t id, uint32_t time) {
  return ParamEvent{ParamEventKind::Value, id, 0.5, time};
}

TEST(EventList, HoldsExactlyItsCapacityAndPushAllocatesNothing) {
  EventList<ParamEvent> list(kInstanceEventListCapacity);
  EXPECT_TRUE(list.events().empty());

  uint32_t accepted = 0;
  bool refused = false;
  {
    // The scope opens after the list is built, because the constructor is where the storage is
    // allocated.
    test_support::AllocationScope allocations;
    // Each successful push adds 1, so the sum counts the accepted records.
    for (uint32_t i = 0; i < kInstanceEventListCapacity; ++i) accepted += list.push(value_event(i, i));
    refused = !list.push(value_event(9999, 0));
    EXPECT_EQ(allocations.count(), 0u);
  }
  EXPECT_EQ(accepted, 4096u);
  EXPECT_TRUE(refused);
  ASSERT_EQ(list.len(), 4096u);
  // The last record is still number 4095, so the refused 9999 overwrote nothing.
  EXPECT_EQ(list.events().back().param_id, 4095u);
}

TEST(EventList, ClearReusesTheSlotsFromTheStart) {
  EventList<DeviceEvent> list(3);
  for (uint32_t i = 0; i < 3; ++i)
    ASSERT_TRUE(list.push(DeviceEvent::param(ParamEventKind::Value, i, 0.1 * i, i)));

  list.clear();
  EXPECT_TRUE(list.events().empty());
  ASSERT_TRUE(list.push(DeviceEvent::midi(1, 0x90, 60, 100, 7)));
  ASSERT_EQ(list.len(), 1u);
  EXPECT_EQ(list.events()[0].kind, DeviceEventKind::Midi);
  EXPECT_EQ(list.events()[0].time, 7u);

  // Full again exactly when the length reaches the capacity.
  EXPECT_TRUE(list.push(DeviceEvent::midi(1, 0x80, 60, 0, 8)));
  EXPECT_TRUE(list.push(DeviceEvent::midi(1, 0x80, 61, 0, 9)));
  // One push after clear() and two more fill the three slots, so the fourth must fail.
  EXPECT_FALSE(list.push(DeviceEvent::midi(1, 0x80, 62, 0, 10)));
  EXPECT_EQ(list.capacity(), 3u);
}

TEST(DeviceEvent, NoteIdWildcardKeepsItsBitPattern) {
  const DeviceEvent e = DeviceEvent::note(DeviceEventKind::NoteOn, 2, 15, 64, -1, 0.75, 12);
  EXPECT_EQ(e.word_a, 0xFFFFFFFFu);
  EXPECT_EQ(e.note_id(), -1);
  EXPECT_EQ(e.channel(), 15);
  EXPECT_EQ(e.key(), 64);
  EXPECT_EQ(e.port, 2);
}

}  // namespace
}  // namespace pelvar_event
