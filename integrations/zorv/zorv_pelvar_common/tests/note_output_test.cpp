/*
 * Checks write_note_output against a RecordingOutput that keeps what is pushed: the field mapping,
 * the time offset, the skipped kind and the stop at a refused push. The first test also requires
 * that the call allocates nothing.
 */
#include "zorv_pelvar_common/note_output.h"

#include <gtest/gtest.h>

#include "recording_host.h"
#include "test_support/alloc_counter.h"

namespace zorv_pelvar_common {
namespace {

using pelvar_event::DeviceEvent;
using pelvar_event::DeviceEventKind;
using testing::RecordingOutput;

TEST(WriteNoteOutput, ConvertsNotesAndMidiAndSkipsRawSysEx) {
  const DeviceEvent events[] = {
      DeviceEvent::note(DeviceEventKind::NoteOn, 1, 3, 60, 7, 0.5, 4),
      DeviceEvent{DeviceEventKind::RawSysEx, 0, 0, 0, 0, 0, 0, 0.0, 5},
      DeviceEvent::note(DeviceEventKind::NoteChoke, 1, 3, 60, 7, 0.9, 6),
      DeviceEvent::midi(2, 0xB0, 7, 100, 8),
  };
  RecordingOutput out;
  // Created after the recorder, whose constructor reserves room for 64 events, so that this
  // allocation is not counted.
  test_support::AllocationScope allocations;
  ASSERT_TRUE(write_note_output(out, events, 100).ok());
  EXPECT_EQ(allocations.count(), 0u);

  // Four records go in and three come out, and the skipped SysEx record still leaves the result
  // ok.
  ASSERT_EQ(out.events.size(), 3u);
  const HostEvent& on = out.events[0];
  EXPECT_EQ(on.kind, HostEventKind::NoteOn);
  EXPECT_EQ(on.time, 104u);
  EXPECT_EQ(on.note_id, 7);
  EXPECT_EQ(on.port, 1);
  EXPECT_EQ(on.channel, 3);
  EXPECT_EQ(on.key, 60);
  EXPECT_EQ(on.value, 0.5);
  EXPECT_EQ(out.events[1].kind, HostEventKind::NoteChoke);
  EXPECT_EQ(out.events[1].value, 0.0);  // choke and end carry no velocity
  const HostEvent& midi = out.events[2];
  EXPECT_EQ(midi.kind, HostEventKind::Midi);
  EXPECT_EQ(midi.time, 108u);
  EXPECT_EQ(midi.midi_port, 2);
  EXPECT_EQ(midi.midi, (std::array<uint8_t, 3>{0xB0, 7, 100}));
}

TEST(WriteNoteOutput, NoteExpressionCarriesItsExpressionId) {
  DeviceEvent expression = DeviceEvent::note(DeviceEventKind::NoteExpression, 0, 1, 2, 9, 0.25, 0);
  // The id is set by hand in byte3, the field the conversion reads for this kind; the note call
  // above sets only the common fields and the value.
  expression.byte3 = 3;
  RecordingOutput out;
  ASSERT_TRUE(write_note_output(out, {&expression, 1}).ok());
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].kind, HostEventKind::NoteExpression);
  EXPECT_EQ(out.events[0].expression_id, 3);
  EXPECT_EQ(out.events[0].value, 0.25);
}

TEST(WriteNoteOutput, RefusedEventStopsTheRest) {
  const DeviceEvent events[] = {
      DeviceEvent::note(DeviceEventKind::NoteOn, 0, 0, 60, -1, 1.0, 0),
      DeviceEvent::note(DeviceEventKind::NoteOff, 0, 0, 60, -1, 0.0, 1),
      DeviceEvent::note(DeviceEventKind::NoteOn, 0, 0, 62, -1, 1.0, 2),
  };
  RecordingOutput out;
  // The recorder takes the first event and refuses the second, which makes the call return its
  // error.
  out.accept = 1;
  const auto result = write_note_output(out, events);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "failed to push note output event");
  // The note-on accepted before the refusal is still there, as the call takes nothing back.
  EXPECT_EQ(out.events.size(), 1u);
}

}  // namespace
}  // namespace zorv_pelvar_common
