// The host's events of one process or flush call, typed: InputEvents decodes the host's
// input list entry by entry, OutputEvents encodes typed events into the host's output
// list. Audio thread (or the thread of a flush), valid for that one call; nothing here
// allocates, waits or logs other than through the realtime log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "clap_abi/events.h"
#include "zorv_clap_adapter/interface/process_buffer.h"

namespace zorv_clap_adapter {

// The kinds in the host interface's order; output uses NoteOn to ParamGestureEnd.
enum class EventKind : uint8_t {
  NoteOn = 0,
  NoteOff = 1,
  NoteChoke = 2,
  NoteEnd = 3,
  NoteExpression = 4,
  Midi = 5,
  MidiSysEx = 6,
  Midi2 = 7,
  ParamValue = 8,
  ParamModulation = 9,
  ParamGestureBegin = 10,
  ParamGestureEnd = 11,
  Transport = 12,
  Other = 13,
  ListError = 14,
};

// Kinds NoteOn to NoteEnd.
struct NoteEvent {
  EventKind kind = EventKind::NoteOn;
  uint32_t time = 0;
  int32_t note_id = -1;
  int16_t port_index = -1;
  int16_t channel = -1;
  int16_t key = -1;
  double velocity = 0.0;
};

struct NoteExpressionEvent {
  uint32_t time = 0;
  int32_t expression_id = 0;
  int32_t note_id = -1;
  int16_t port_index = -1;
  int16_t channel = -1;
  int16_t key = -1;
  double value = 0.0;
};

struct MidiEvent {
  uint32_t time = 0;
  uint16_t port_index = 0;
  std::array<uint8_t, 3> data{};
};

// The bytes stay the host's (input) or the caller's (output) and are valid for the call
// only; nothing is copied, so SysEx costs the audio thread no allocation.
struct MidiSysExEvent {
  uint32_t time = 0;
  uint16_t port_index = 0;
  std::span<const uint8_t> data;
};

struct Midi2Event {
  uint32_t time = 0;
  uint16_t port_index = 0;
  std::array<uint32_t, 4> data{};
};

// ParamValue, or ParamModulation with the amount as value. The host's cookie is not kept.
struct ParamValueEvent {
  EventKind kind = EventKind::ParamValue;
  uint32_t time = 0;
  uint32_t param_id = 0;
  int32_t note_id = -1;
  int16_t port_index = -1;
  int16_t channel = -1;
  int16_t key = -1;
  double value = 0.0;
};

// ParamGestureBegin or ParamGestureEnd.
struct ParamGestureEvent {
  EventKind kind = EventKind::ParamGestureBegin;
  uint32_t time = 0;
  uint32_t param_id = 0;
};

struct TransportEvent {
  TransportInfo transport;
};

// An event of another space, or a core event too short for its type.
struct OtherEvent {
  uint32_t time = 0;
  uint16_t space_id = 0;
  uint16_t type = 0;
};

// An entry that could not be read; iteration skips these.
struct ListErrorEvent {};

using InputEvent = std::variant<NoteEvent, NoteExpressionEvent, MidiEvent, MidiSysExEvent,
                                Midi2Event, ParamValueEvent, ParamGestureEvent, TransportEvent,
                                OtherEvent, ListErrorEvent>;
using OutputEvent = std::variant<NoteEvent, NoteExpressionEvent, MidiEvent, MidiSysExEvent,
                                 Midi2Event, ParamValueEvent, ParamGestureEvent>;

EventKind event_kind(const InputEvent& event);
EventKind event_kind(const OutputEvent& event);

class InputEventsIter {
 public:
  InputEventsIter(const clap_input_events_t* list, uint32_t length) : list_(list), length_(length) {}
  // The next readable entry in host order; none at the end.
  std::optional<InputEvent> next();

 private:
  const clap_input_events_t* list_;
  uint32_t index_ = 0;
  uint32_t length_;
};

class ParamInputEvents {
 public:
  ParamInputEvents(const clap_input_events_t* list, uint32_t length) : list_(list), length_(length) {}
  // Every readable entry; the caller keeps the kinds it needs.
  InputEventsIter values() const { return InputEventsIter(list_, length_); }
  // False at the first parameter value; modulations do not count.
  bool is_empty() const;

 private:
  const clap_input_events_t* list_;
  uint32_t length_;
};

class InputEvents {
 public:
  explicit InputEvents(const clap_input_events_t* list) : list_(list) {}
  // The host's size; 0 (with a line) for a null list or one without a size callback.
  uint32_t len() const;
  bool is_empty() const { return len() == 0; }
  // ListErrorEvent for an unreadable entry.
  InputEvent get(uint32_t index) const;
  InputEventsIter iter() const { return InputEventsIter(list_, len()); }
  ParamInputEvents parameter_values() const { return ParamInputEvents(list_, len()); }
  const clap_input_events_t* raw() const { return list_; }

 private:
  const clap_input_events_t* list_;
};

class OutputEvents {
 public:
  explicit OutputEvents(const clap_output_events_t* list) : list_(list) {}
  // True when the host took the event.
  bool try_push(const OutputEvent& event);
  const clap_output_events_t* raw() const { return list_; }

 private:
  const clap_output_events_t* list_;
};

// The host's transport event with positions converted from fixed point.
TransportInfo convert_transport(const clap_event_transport_t& event);

}  // namespace zorv_clap_adapter
