// The typed view of the host's event lists: every core kind decodes from its minimum size
// (one byte less makes it "other"), MIDI notes become note events, unreadable entries are
// skipped by iteration, and output events encode back into CLAP records for kinds 0 to 11.
#include <gtest/gtest.h>

#include <cstring>

#include "instance_fixture.h"

namespace zorv_clap_adapter {
namespace {

using clap_test_host::InputEventList;
using clap_test_host::OutputEventList;
using testing_support::RtLogReader;

// The arguments run in a different order from the struct: `clap_event_header_t` takes size, time,
// space id, type and flags. `size` is what the event claims to be, independent of the memory
// behind it, so a test can state a wrong one. The default time of 9 is the value the first test
// looks for, and flags stay 0.
clap_event_header_t header(uint16_t type, uint32_t size, uint32_t time = 9, uint16_t space = 0) {
  return clap_event_header_t{size, time, space, type, 0};
}

// A zeroed record of `size` bytes carrying `h`, with room for any core event behind it.
std::vector<uint8_t> record(clap_event_header_t h) {
  // 128 bytes exceed the largest core record used here, the 104-byte transport event. A header
  // with an understated or odd size therefore still has readable memory behind it, and the outcome
  // depends on the size field alone.
  std::vector<uint8_t> bytes(128, 0);
  std::memcpy(bytes.data(), &h, sizeof(h));
  return bytes;
}

TEST(InputEvents, EveryCoreKindDecodesFromItsMinimumSize) {
  struct Case {
    uint16_t type;
    uint32_t min_size;
    EventKind kind;
  };
  // The minimum sizes are the 64-bit struct sizes, padding included, starting with a 16-byte
  // header. A gesture adds a 4-byte parameter id and makes 20; a MIDI event adds a 2-byte port and
  // 3 data bytes, 21 in all, which alignment rounds up to 24.
  const Case cases[] = {
      {CLAP_EVENT_NOTE_ON, 40, EventKind::NoteOn},
      {CLAP_EVENT_NOTE_OFF, 40, EventKind::NoteOff},
      {CLAP_EVENT_NOTE_CHOKE, 40, EventKind::NoteChoke},
      {CLAP_EVENT_NOTE_END, 40, EventKind::NoteEnd},
      {CLAP_EVENT_NOTE_EXPRESSION, 40, EventKind::NoteExpression},
      {CLAP_EVENT_PARAM_VALUE, 56, EventKind::ParamValue},
      {CLAP_EVENT_PARAM_MOD, 56, EventKind::ParamModulation},
      {CLAP_EVENT_PARAM_GESTURE_BEGIN, 20, EventKind::ParamGestureBegin},
      {CLAP_EVENT_PARAM_GESTURE_END, 20, EventKind::ParamGestureEnd},
      {CLAP_EVENT_TRANSPORT, 104, EventKind::Transport},
      {CLAP_EVENT_MIDI, 24, EventKind::Midi},
      {CLAP_EVENT_MIDI_SYSEX, 40, EventKind::MidiSysEx},
      {CLAP_EVENT_MIDI2, 36, EventKind::Midi2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    InputEventList list;
    auto exact = record(header(c.type, c.min_size));
    // Both buffers are 128 bytes long and differ in the header's size field, for example 40
    // against 39 for a note-on. The decoder must go by that field and not by what it could read.
    auto short_by_one = record(header(c.type, c.min_size - 1));
    list.add_raw(exact.data(), exact.size());
    list.add_raw(short_by_one.data(), short_by_one.size());
    InputEvents events(list.get());
    EXPECT_EQ(event_kind(events.get(0)), c.kind);
    InputEvent other = events.get(1);
    // The assertion has to come before the `std::get` calls, which would throw on another
    // alternative and hide which kind was decoded instead.
    ASSERT_TRUE(std::holds_alternative<OtherEvent>(other));
    EXPECT_EQ(std::get<OtherEvent>(other).type, c.type);
    EXPECT_EQ(std::get<OtherEvent>(other).space_id, 0);
    EXPECT_EQ(std::get<OtherEvent>(other).time, 9u);
  }
  // Another space is "other" whatever its size; an unknown core type too.
  InputEventList list;
  // Type and size are those of a valid note-on, so the space id 7 is the one thing that keeps this
  // from decoding as a note.
  auto foreign = record(header(CLAP_EVENT_NOTE_ON, 40, 3, 7));
  auto unknown = record(header(99, 40));
  list.add_raw(foreign.data(), foreign.size());
  list.add_raw(unknown.data(), unknown.size());
  InputEvents events(list.get());
  auto first = std::get<OtherEvent>(events.get(0));
  // The raw type is 0 because that is the value of `CLAP_EVENT_NOTE_ON`; it is passed on
  // unchanged, since a type number has meaning only within its own space.
  EXPECT_EQ(std::make_tuple(first.time, first.space_id, first.type), std::make_tuple(3u, uint16_t{7}, uint16_t{0}));
  EXPECT_EQ(std::get<OtherEvent>(events.get(1)).type, 99);
}

// The checks below address events by position: 0 is the modulation, 1 to 4 are the MIDI messages
// in array order, 5 and 6 the two SysEx events. Inserting an event means renumbering them.
TEST(InputEvents, FieldsAndMidiNotesDecode) {
  InputEventList list;
  // After the header come parameter id, cookie, note id, port, channel, key and amount. The
  // numbers differ from one another so that swapped fields would show.
  list.add(clap_event_param_mod_t{header(CLAP_EVENT_PARAM_MOD, 56, 11), 42, nullptr, 5, 1, 2, 60, -0.25});
  struct Midi {
    std::array<uint8_t, 3> data;
  };
  // The high half of the status byte is the message and the low half the channel: 0x95 is a
  // note-on on channel 5, 0x85 a note-off on channel 5, 0x9F a note-on on channel 15 and 0xB0 a
  // controller on channel 0.
  const Midi midi[] = {{{0x95, 61, 0}}, {{0x85, 62, 64}}, {{0x9F, 63, 127}}, {{0xB0, 7, 100}}};
  for (const Midi& m : midi) {
    list.add(clap_event_midi_t{header(CLAP_EVENT_MIDI, 24, 2), 3, {m.data[0], m.data[1], m.data[2]}});
  }
  static const uint8_t bytes[] = {0xF0, 1, 2, 0xF7};
  list.add(clap_event_midi_sysex_t{header(CLAP_EVENT_MIDI_SYSEX, 40), 1, bytes, sizeof(bytes)});
  // A null buffer that claims 4 bytes must decode to an empty view; keeping the claimed length
  // would give readers a null pointer to walk.
  list.add(clap_event_midi_sysex_t{header(CLAP_EVENT_MIDI_SYSEX, 40), 1, nullptr, 4});
  InputEvents events(list.get());

  auto mod = std::get<ParamValueEvent>(events.get(0));
  EXPECT_EQ(mod.kind, EventKind::ParamModulation);
  EXPECT_EQ(std::make_tuple(mod.time, mod.param_id, mod.note_id, mod.port_index, mod.channel, mod.key),
            std::make_tuple(11u, 42u, 5, int16_t{1}, int16_t{2}, int16_t{60}));
  EXPECT_EQ(mod.value, -0.25);

  auto off = std::get<NoteEvent>(events.get(1));  // note-on with velocity 0
  EXPECT_EQ(off.kind, EventKind::NoteOff);
  // MIDI has no note ids, so the decoded note carries -1, while the port 3 comes from the record.
  EXPECT_EQ(std::make_tuple(off.channel, off.key, off.note_id, off.port_index, off.velocity),
            std::make_tuple(int16_t{5}, int16_t{61}, -1, int16_t{3}, 0.0));
  auto off2 = std::get<NoteEvent>(events.get(2));
  EXPECT_EQ(off2.kind, EventKind::NoteOff);
  // Velocity is scaled by 127, so 64 becomes 64/127 and 127 becomes exactly 1.0. The expectation
  // uses the same division, which makes the exact comparison hold.
  EXPECT_EQ(off2.velocity, 64.0 / 127.0);
  auto on = std::get<NoteEvent>(events.get(3));
  EXPECT_EQ(on.kind, EventKind::NoteOn);
  EXPECT_EQ(std::make_tuple(on.channel, on.velocity), std::make_tuple(int16_t{15}, 1.0));
  // A controller message has no note form and stays a MIDI event with its three bytes untouched.
  auto cc = std::get<MidiEvent>(events.get(4));
  EXPECT_EQ(cc.data, (std::array<uint8_t, 3>{0xB0, 7, 100}));

  // SysEx bytes stay the host's: nothing is copied on the audio thread.
  auto sysex = std::get<MidiSysExEvent>(events.get(5));
  EXPECT_EQ(sysex.data.data(), bytes);
  EXPECT_EQ(sysex.data.size(), 4u);
  EXPECT_TRUE(std::get<MidiSysExEvent>(events.get(6)).data.empty());
}

TEST(InputEvents, UnreadableEntriesAreListErrorsThatIterationSkips) {
  // The null entry sits between two good ones, so iteration that stopped at the first error would
  // lose the gesture end.
  InputEventList list;
  list.add(clap_event_param_gesture_t{header(CLAP_EVENT_PARAM_GESTURE_BEGIN, 20), 1});
  list.add_null();
  list.add(clap_event_param_gesture_t{header(CLAP_EVENT_PARAM_GESTURE_END, 20), 1});
  RtLogReader rt;
  InputEvents events(list.get());
  EXPECT_TRUE(std::holds_alternative<ListErrorEvent>(events.get(3)));
  EXPECT_TRUE(std::holds_alternative<ListErrorEvent>(events.get(1)));
  std::vector<EventKind> kinds;
  // Iteration reads the null entry again, which accounts for the third log line: the second came
  // from the direct `get(1)` above.
  auto it = events.iter();
  while (auto e = it.next()) kinds.push_back(event_kind(*e));
  EXPECT_EQ(kinds, (std::vector<EventKind>{EventKind::ParamGestureBegin, EventKind::ParamGestureEnd}));
  EXPECT_EQ(rt.take(), (std::vector<std::string>{
                           "input_events.get: invalid index=3",
                           "input_events.get: host returned null event header index=1",
                           "input_events.get: host returned null event header index=1"}));

  clap_input_events_t no_size = list.without_size();
  clap_input_events_t no_get = list.without_get();
  EXPECT_EQ(InputEvents(nullptr).len(), 0u);
  // `is_empty` goes through `len`, as the logged line shows, so a list without a size callback
  // counts as empty.
  EXPECT_TRUE(InputEvents(&no_size).is_empty());
  // This list still reports its three entries, so index 0 passes the range check and the missing
  // callback is what fails.
  EXPECT_TRUE(std::holds_alternative<ListErrorEvent>(InputEvents(&no_get).get(0)));
  // `get` asks for the length first. A null list therefore logs the length failure and then
  // rejects index 0 as out of range, giving two lines for one call.
  EXPECT_TRUE(std::holds_alternative<ListErrorEvent>(InputEvents(nullptr).get(0)));
  EXPECT_EQ(rt.take(), (std::vector<std::string>{
                           "input_events.len: null input event list",
                           "input_events.len: event list has no size callback",
                           "input_events.get: event list has no get callback index=0",
                           "input_events.len: null input event list",
                           "input_events.get: invalid index=0"}));
}

// Modulation does not count as a parameter value even though both decode to `ParamValueEvent`; the
// view turns non-empty once a `CLAP_EVENT_PARAM_VALUE` is in the list.
TEST(InputEvents, ParameterViewIsEmptyWithoutParameterValues) {
  InputEventList list;
  list.add(clap_event_param_mod_t{header(CLAP_EVENT_PARAM_MOD, 56), 1, nullptr, -1, -1, -1, -1, 0.5});
  list.add(clap_event_note_t{header(CLAP_EVENT_NOTE_ON, 40), 1, 0, 0, 60, 1.0});
  EXPECT_TRUE(InputEvents(list.get()).parameter_values().is_empty());
  list.add(clap_event_param_value_t{header(CLAP_EVENT_PARAM_VALUE, 56), 1, nullptr, -1, -1, -1, -1, 0.5});
  EXPECT_FALSE(InputEvents(list.get()).parameter_values().is_empty());
}

TEST(OutputEvents, KindsZeroToElevenEncodeAsCoreRecords) {
  static const uint8_t sysex_bytes[] = {0xF0, 0x11, 0xF7};
  struct Case {
    OutputEvent event;
    uint16_t type;
    uint32_t size;
  };
  // The order matters: the field checks after the loop read record 7 as the MIDI 2 event and
  // record 8 as the parameter value.
  const Case cases[] = {
      {NoteEvent{EventKind::NoteOn, 1, 7, 0, 2, 60, 0.5}, CLAP_EVENT_NOTE_ON, 40},
      {NoteEvent{EventKind::NoteOff, 1, 7, 0, 2, 60, 0.0}, CLAP_EVENT_NOTE_OFF, 40},
      {NoteEvent{EventKind::NoteChoke, 1}, CLAP_EVENT_NOTE_CHOKE, 40},
      {NoteEvent{EventKind::NoteEnd, 1}, CLAP_EVENT_NOTE_END, 40},
      {NoteExpressionEvent{2, CLAP_NOTE_EXPRESSION_PAN, 7, 0, 1, 60, 0.3}, CLAP_EVENT_NOTE_EXPRESSION, 40},
      {MidiEvent{3, 1, {0xB0, 1, 100}}, CLAP_EVENT_MIDI, 24},
      {MidiSysExEvent{4, 1, sysex_bytes}, CLAP_EVENT_MIDI_SYSEX, 40},
      {Midi2Event{5, 1, {1, 2, 3, 4}}, CLAP_EVENT_MIDI2, 36},
      {ParamValueEvent{EventKind::ParamValue, 6, 42, -1, -1, -1, -1, 0.75}, CLAP_EVENT_PARAM_VALUE, 56},
      {ParamValueEvent{EventKind::ParamModulation, 6, 42, -1, -1, -1, -1, 0.1}, CLAP_EVENT_PARAM_MOD, 56},
      {ParamGestureEvent{EventKind::ParamGestureBegin, 7, 42}, CLAP_EVENT_PARAM_GESTURE_BEGIN, 20},
      {ParamGestureEvent{EventKind::ParamGestureEnd, 8, 42}, CLAP_EVENT_PARAM_GESTURE_END, 20},
  };
  OutputEventList host;
  OutputEvents output(host.get());
  for (const Case& c : cases) EXPECT_TRUE(output.try_push(c.event));
  // The loop below indexes the host's records by case, so a dropped event has to end the test
  // here.
  ASSERT_EQ(host.events.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto h = host.event_as<clap_event_header_t>(i);
    EXPECT_EQ(h.type, cases[i].type);
    EXPECT_EQ(h.size, cases[i].size);
    EXPECT_EQ(h.space_id, 0);
    EXPECT_EQ(h.flags, 0u);
    // Decoding the record gives the event back.
    InputEventList again;
    again.add_raw(host.events[i].data(), host.events[i].size());
    // This compares kinds alone; field values are checked for selected records after the loop.
    EXPECT_EQ(event_kind(InputEvents(again.get()).get(0)), event_kind(cases[i].event));
  }
  auto value = host.event_as<clap_event_param_value_t>(8);
  EXPECT_EQ(std::make_tuple(value.header.time, value.param_id, value.cookie, value.value),
            std::make_tuple(6u, 42u, static_cast<void*>(nullptr), 0.75));
  auto midi2 = host.event_as<clap_event_midi2_t>(7);
  EXPECT_EQ(midi2.data[3], 4u);
  // The SysEx record holds just a pointer to its bytes, so the test host keeps the payload
  // separately. It is entry 0 because the cases contain a single SysEx event.
  EXPECT_EQ(host.sysex_payloads.at(0), (std::vector<uint8_t>{0xF0, 0x11, 0xF7}));
}

TEST(OutputEvents, RefusalsAnswerFalseWithTheirLines) {
  RtLogReader rt;
  // The same valid event goes to each list, so a refusal can come only from the list.
  const OutputEvent gesture = ParamGestureEvent{EventKind::ParamGestureBegin, 0, 1};
  EXPECT_FALSE(OutputEvents(nullptr).try_push(gesture));
  clap_output_events_t no_push{nullptr, nullptr};
  EXPECT_FALSE(OutputEvents(&no_push).try_push(gesture));
  OutputEventList full;
  full.accept = false;
  EXPECT_FALSE(OutputEvents(full.get()).try_push(gesture));
  // A null list or a missing callback logs two lines, the cause from the raw push and then the
  // typed push's "unavailable". A host that declines the event logs one line, which keeps a full
  // queue distinguishable from a broken one.
  EXPECT_EQ(rt.take(), (std::vector<std::string>{
                           "output_events.try_push_raw: null output event list",
                           "output_events.try_push: output event queue is unavailable",
                           "output_events.try_push_raw: event list has no try_push callback",
                           "output_events.try_push: output event queue is unavailable",
                           "output_events.try_push: host rejected event"}));
}

}  // namespace
}  // namespace zorv_clap_adapter
