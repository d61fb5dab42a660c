/*
 * Translates between the host's raw CLAP event lists and the typed event variants the plug-in
 * works with. Reading checks the list, its callbacks and the index, then copies the host's record
 * out and decodes it by space, type and size; a list failure becomes a ListErrorEvent, while an
 * unknown or too short record becomes an OtherEvent. Writing goes the other way: a typed event is
 * encoded into a zeroed record on the stack and offered to the host's queue. Neither direction
 * allocates storage for event payloads, so SysEx bytes stay where their owner keeps them.
 */
#include "zorv_clap_adapter/interface/events.h"

#include <cstring>
#include <string_view>
#include <type_traits>

#include "zorv_log/rt.h"

namespace zorv_clap_adapter {
namespace {

using zorv_log::Level;

constexpr std::string_view kTarget = "zorv_clap_adapter::interface::events";

template <class... Args>
void rt_line(Level level, fmt::format_string<Args...> format, Args&&... args) {
  zorv_log::rt::rt_log(level, kTarget, format, std::forward<Args>(args)...);
}

// CLAP's beat and second times are fixed-point integers with 31 fractional bits, so a raw
// 3221225472 becomes 1.5. The shift is done in 64 bits because 2^31 does not fit a 32-bit int.
constexpr double kFixedPointScale = 1.0 / static_cast<double>(int64_t{1} << 31);

double fixed(int64_t raw) { return static_cast<double>(raw) * kFixedPointScale; }

// A copy of the host's record; reading through memcpy keeps alignment out of the question.
template <class T>
T read_as(const clap_event_header_t* header) {
  // Copies sizeof(T) bytes whatever the header says, so the caller must first have checked that
  // header->size is at least that.
  T value;
  std::memcpy(&value, header, sizeof(T));
  return value;
}

// The length as the host reports it, or none (with the lines of len) when it cannot.
std::optional<uint32_t> host_size(const clap_input_events_t* list) {
  // A null list is logged at debug level only, a list without its callback as a warning; callers
  // get the same empty result for both.
  if (list == nullptr) {
    rt_line(Level::Debug, "input_events.len: null input event list");
    return std::nullopt;
  }
  if (list->size == nullptr) {
    rt_line(Level::Warn, "input_events.len: event list has no size callback");
    return std::nullopt;
  }
  return list->size(list);
}

// Turns channel note messages into NoteEvent, so the plug-in handles them like native CLAP notes,
// and leaves other messages as raw MIDI. The bytes 0x93, 60, 100 become a NoteOn on channel 3, key
// 60, velocity 100/127, about 0.79.
InputEvent decode_midi(const clap_event_header_t* header) {
  const auto midi = read_as<clap_event_midi_t>(header);
  const uint8_t status = midi.data[0];
  const bool note_off = status >= 0x80 && status <= 0x8F;
  const bool note_on = status >= 0x90 && status <= 0x9F;
  if (!note_off && !note_on) {
    return MidiEvent{header->time, midi.port_index, {midi.data[0], midi.data[1], midi.data[2]}};
  }
  NoteEvent note;
  // By MIDI convention a note-on with velocity 0 is a note-off: 0x90, 60, 0 gives NoteOff.
  note.kind = note_on && midi.data[2] != 0 ? EventKind::NoteOn : EventKind::NoteOff;
  note.time = header->time;
  // MIDI 1.0 messages carry no note id; -1 is CLAP's value for an unspecified one.
  note.note_id = -1;
  note.port_index = static_cast<int16_t>(midi.port_index);
  // The low four bits of the status byte are the channel, 0 to 15.
  note.channel = static_cast<int16_t>(status & 0x0F);
  note.key = midi.data[1];
  note.velocity = static_cast<double>(midi.data[2]) / 127.0;
  return note;
}

// Each case compares the size in the header with the struct it is about to copy, so a truncated
// record is never read past its end; it is passed on as OtherEvent with its time, space and type.
// A larger record is accepted and its extra bytes are ignored.
InputEvent decode(const clap_event_header_t* header) {
  const OtherEvent other{header->time, header->space_id, header->type};
  // Type numbers have a meaning only within their space, so this test has to come before the
  // switch.
  if (header->space_id != CLAP_CORE_EVENT_SPACE_ID) return other;
  const uint32_t size = header->size;
  switch (header->type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
    case CLAP_EVENT_NOTE_CHOKE:
    case CLAP_EVENT_NOTE_END: {
      if (size < sizeof(clap_event_note_t)) return other;
      const auto e = read_as<clap_event_note_t>(header);
      // The cast works only while the note values of EventKind equal CLAP's own type numbers;
      // try_push relies on the same match in the other direction.
      return NoteEvent{static_cast<EventKind>(header->type), header->time, e.note_id,
                       e.port_index, e.channel, e.key, e.velocity};
    }
    case CLAP_EVENT_NOTE_EXPRESSION: {
      if (size < sizeof(clap_event_note_expression_t)) return other;
      const auto e = read_as<clap_event_note_expression_t>(header);
      return NoteExpressionEvent{header->time, e.expression_id, e.note_id, e.port_index,
                                 e.channel, e.key, e.value};
    }
    case CLAP_EVENT_PARAM_VALUE:
    case CLAP_EVENT_PARAM_MOD: {
      if (size < sizeof(clap_event_param_value_t)) return other;
      // Value and modulation share one layout; the amount sits where the value does.
      const auto e = read_as<clap_event_param_value_t>(header);
      return ParamValueEvent{header->type == CLAP_EVENT_PARAM_VALUE ? EventKind::ParamValue
                                                                    : EventKind::ParamModulation,
                             header->time, e.param_id, e.note_id, e.port_index, e.channel,
                             e.key, e.value};
    }
    case CLAP_EVENT_PARAM_GESTURE_BEGIN:
    case CLAP_EVENT_PARAM_GESTURE_END: {
      if (size < sizeof(clap_event_param_gesture_t)) return other;
      const auto e = read_as<clap_event_param_gesture_t>(header);
      return ParamGestureEvent{header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN
                                   ? EventKind::ParamGestureBegin
                                   : EventKind::ParamGestureEnd,
                               header->time, e.param_id};
    }
    case CLAP_EVENT_TRANSPORT:
      if (size < sizeof(clap_event_transport_t)) return other;
      return TransportEvent{convert_transport(read_as<clap_event_transport_t>(header))};
    case CLAP_EVENT_MIDI:
      if (size < sizeof(clap_event_midi_t)) return other;
      return decode_midi(header);
    case CLAP_EVENT_MIDI_SYSEX: {
      if (size < sizeof(clap_event_midi_sysex_t)) return other;
      const auto e = read_as<clap_event_midi_sysex_t>(header);
      MidiSysExEvent sysex{header->time, e.port_index, {}};
      // Only the pointer and length are taken, so the bytes must be read while the host's event is
      // still valid. A null buffer or a zero size leaves the data empty.
      if (e.buffer != nullptr && e.size != 0) sysex.data = {e.buffer, e.size};
      return sysex;
    }
    case CLAP_EVENT_MIDI2: {
      if (size < sizeof(clap_event_midi2_t)) return other;
      const auto e = read_as<clap_event_midi2_t>(header);
      return Midi2Event{header->time, e.port_index, {e.data[0], e.data[1], e.data[2], e.data[3]}};
    }
    default:
      return other;
  }
}

// Asks the host for the size on each call and checks the index against it before get is called: a
// list reporting 3 events accepts 0 to 2. Failures come back as ListErrorEvent rather than
// OtherEvent, and InputEventsIter::next depends on that difference to skip them.
InputEvent get_from(const clap_input_events_t* list, uint32_t index) {
  std::optional<uint32_t> size = host_size(list);
  if (!size || index >= *size) {
    rt_line(Level::Warn, "input_events.get: invalid index={}", index);
    return ListErrorEvent{};
  }
  if (list->get == nullptr) {
    rt_line(Level::Warn, "input_events.get: event list has no get callback index={}", index);
    return ListErrorEvent{};
  }
  const clap_event_header_t* header = list->get(list, index);
  if (header == nullptr) {
    rt_line(Level::Warn, "input_events.get: host returned null event header index={}", index);
    return ListErrorEvent{};
  }
  return decode(header);
}

// The size must be that of the concrete record, not of the union holding it, since the receiver
// uses it to tell how many bytes belong to the event.
void fill_header(clap_event_header_t& header, uint32_t size, uint32_t time, uint16_t type) {
  header.size = size;
  header.time = time;
  header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  header.type = type;
  header.flags = 0;
}

}  // namespace

// Structs that serve several kinds carry their kind as a field; for the others the type alone
// decides. The last branch also catches an alternative newly added to the variant, which would be
// reported as ListError until it gets a branch of its own.
EventKind event_kind(const InputEvent& event) {
  return std::visit(
      [](const auto& e) -> EventKind {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, NoteEvent> || std::is_same_v<T, ParamValueEvent> ||
                      std::is_same_v<T, ParamGestureEvent>) {
          return e.kind;
        } else if constexpr (std::is_same_v<T, NoteExpressionEvent>) {
          return EventKind::NoteExpression;
        } else if constexpr (std::is_same_v<T, MidiEvent>) {
          return EventKind::Midi;
        } else if constexpr (std::is_same_v<T, MidiSysExEvent>) {
          return EventKind::MidiSysEx;
        } else if constexpr (std::is_same_v<T, Midi2Event>) {
          return EventKind::Midi2;
        } else if constexpr (std::is_same_v<T, TransportEvent>) {
          return EventKind::Transport;
        } else if constexpr (std::is_same_v<T, OtherEvent>) {
          return EventKind::Other;
        } else {
          return EventKind::ListError;
        }
      },
      event);
}

// Wraps the event as an InputEvent to reuse the mapping above, so each output alternative must be
// an input alternative too.
EventKind event_kind(const OutputEvent& event) {
  return std::visit([](const auto& e) { return event_kind(InputEvent{e}); }, event);
}

// Song position, loop points and bar start are fixed point and get scaled; tempo and its increment
// are already doubles and are copied as they are. The flags pass through unchanged, and they tell
// which of the fields the host really filled in.
TransportInfo convert_transport(const clap_event_transport_t& e) {
  TransportInfo t;
  t.time = e.header.time;
  t.flags = e.flags;
  t.song_pos_beats = fixed(e.song_pos_beats);
  t.song_pos_seconds = fixed(e.song_pos_seconds);
  t.tempo = e.tempo;
  t.tempo_inc = e.tempo_inc;
  t.loop_start_beats = fixed(e.loop_start_beats);
  t.loop_end_beats = fixed(e.loop_end_beats);
  t.loop_start_seconds = fixed(e.loop_start_seconds);
  t.loop_end_seconds = fixed(e.loop_end_seconds);
  t.bar_start = fixed(e.bar_start);
  t.bar_number = e.bar_number;
  t.tsig_num = e.tsig_num;
  t.tsig_denom = e.tsig_denom;
  return t;
}

std::optional<InputEvent> InputEventsIter::next() {
  while (index_ < length_) {
    // The index moves on before the result is looked at, so a failing entry cannot stall the loop.
    // With a length of 4 and a null header at index 1, the caller receives events 0, 2 and 3.
    InputEvent event = get_from(list_, index_++);
    if (!std::holds_alternative<ListErrorEvent>(event)) return event;
  }
  return std::nullopt;
}

// Looks for parameter values only: a list holding just notes, gestures or modulation counts as
// empty. The walk ends at the first value found, and otherwise decodes the whole list.
bool ParamInputEvents::is_empty() const {
  InputEventsIter it(list_, length_);
  while (std::optional<InputEvent> event = it.next()) {
    if (event_kind(*event) == EventKind::ParamValue) return false;
  }
  return true;
}

// An unusable list counts as 0 events, so a loop up to len() does nothing.
uint32_t InputEvents::len() const { return host_size(list_).value_or(0); }

InputEvent InputEvents::get(uint32_t index) const { return get_from(list_, index); }

// Returns true only when the host took the event. A missing list or callback and a refusal both
// give false, with a warning, and nothing is kept for a later attempt.
bool OutputEvents::try_push(const OutputEvent& event) {
  if (list_ == nullptr || list_->try_push == nullptr) {
    if (list_ == nullptr) {
      rt_line(Level::Debug, "output_events.try_push_raw: null output event list");
    } else {
      rt_line(Level::Warn, "output_events.try_push_raw: event list has no try_push callback");
    }
    rt_line(Level::Warn, "output_events.try_push: output event queue is unavailable");
    return false;
  }
  // Room for the largest record; encoded on the stack.
  union {
    // Each CLAP event struct begins with its header, so writing this member fills the header of
    // whichever record is chosen below.
    clap_event_header_t header;
    clap_event_note_t note;
    clap_event_note_expression_t expression;
    clap_event_midi_t midi;
    clap_event_midi_sysex_t sysex;
    clap_event_midi2_t midi2;
    clap_event_param_value_t param;
    clap_event_param_gesture_t gesture;
  } record;
  // Clears padding and fields that are not set below, so no leftover stack bytes reach the host.
  std::memset(&record, 0, sizeof(record));
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, NoteEvent>) {
          // The kind is written as the CLAP type number, the reverse of the cast in decode.
          fill_header(record.header, sizeof(clap_event_note_t), e.time,
                      static_cast<uint16_t>(e.kind));
          record.note.note_id = e.note_id;
          record.note.port_index = e.port_index;
          record.note.channel = e.channel;
          record.note.key = e.key;
          record.note.velocity = e.velocity;
        } else if constexpr (std::is_same_v<T, NoteExpressionEvent>) {
          fill_header(record.header, sizeof(clap_event_note_expression_t), e.time,
                      CLAP_EVENT_NOTE_EXPRESSION);
          record.expression.expression_id = e.expression_id;
          record.expression.note_id = e.note_id;
          record.expression.port_index = e.port_index;
          record.expression.channel = e.channel;
          record.expression.key = e.key;
          record.expression.value = e.value;
        } else if constexpr (std::is_same_v<T, MidiEvent>) {
          fill_header(record.header, sizeof(clap_event_midi_t), e.time, CLAP_EVENT_MIDI);
          record.midi.port_index = e.port_index;
          std::memcpy(record.midi.data, e.data.data(), 3);
        } else if constexpr (std::is_same_v<T, MidiSysExEvent>) {
          fill_header(record.header, sizeof(clap_event_midi_sysex_t), e.time,
                      CLAP_EVENT_MIDI_SYSEX);
          record.sysex.port_index = e.port_index;
          // The payload is not copied, so the event's bytes must stay alive until the host's
          // try_push has returned.
          record.sysex.buffer = e.data.data();
          record.sysex.size = static_cast<uint32_t>(e.data.size());
        } else if constexpr (std::is_same_v<T, Midi2Event>) {
          fill_header(record.header, sizeof(clap_event_midi2_t), e.time, CLAP_EVENT_MIDI2);
          record.midi2.port_index = e.port_index;
          std::memcpy(record.midi2.data, e.data.data(), sizeof(record.midi2.data));
        } else if constexpr (std::is_same_v<T, ParamValueEvent>) {
          // Any kind other than ParamModulation is sent as a plain value.
          fill_header(record.header, sizeof(clap_event_param_value_t), e.time,
                      e.kind == EventKind::ParamModulation ? CLAP_EVENT_PARAM_MOD
                                                           : CLAP_EVENT_PARAM_VALUE);
          record.param.param_id = e.param_id;
          // A null cookie is allowed in CLAP; the receiver then finds the parameter by its id.
          record.param.cookie = nullptr;
          record.param.note_id = e.note_id;
          record.param.port_index = e.port_index;
          record.param.channel = e.channel;
          record.param.key = e.key;
          // For modulation this slot holds the amount.
          record.param.value = e.value;
        } else {
          // Gesture events are what remains here; an output type added later needs its own branch
          // before this one.
          fill_header(record.header, sizeof(clap_event_param_gesture_t), e.time,
                      e.kind == EventKind::ParamGestureEnd ? CLAP_EVENT_PARAM_GESTURE_END
                                                           : CLAP_EVENT_PARAM_GESTURE_BEGIN);
          record.gesture.param_id = e.param_id;
        }
      },
      event);
  // The record dies with this call, so the host has to copy what it keeps, as CLAP requires of
  // try_push.
  if (list_->try_push(list_, &record.header)) return true;
  rt_line(Level::Warn, "output_events.try_push: host rejected event");
  return false;
}

}  // namespace zorv_clap_adapter
