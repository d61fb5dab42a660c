// The fixed-size event records a device's processor receives and emits. Plain values,
// usable on any thread; they carry no pointers so a list of them can be copied freely.
#pragma once

#include <cstdint>
#include <type_traits>

namespace pelvar_event {

enum class DeviceEventKind : uint8_t {
  NoteOn = 0,
  NoteOff = 1,
  NoteChoke = 2,
  NoteEnd = 3,
  NoteExpression = 4,  // output only
  Midi = 5,
  RawSysEx = 6,  // no payload bytes travel with the record
  Param = 7,
};

// Value or modulation of a parameter.
enum class ParamEventKind : uint32_t { Value = 0, Modulation = 1 };

// One event of a segment. The meaning of the generic fields depends on the kind; fields a
// kind does not use carry no meaning.
struct DeviceEvent {
  DeviceEventKind kind;
  uint8_t byte1;   // channel (note kinds) or MIDI status byte
  uint8_t byte2;   // key (note kinds) or MIDI data byte 1
  uint8_t byte3;   // expression id (NoteExpression) or MIDI data byte 2
  uint16_t port;   // note kinds and Midi
  uint32_t word_a; // note id (wildcard -1 kept as its bit pattern) or ParamEventKind
  uint32_t word_b; // parameter id (Param)
  double value;    // velocity, expression value, normalised value or modulation amount
  uint32_t time;   // frame offset from the first frame of the list's segment

  static DeviceEvent note(DeviceEventKind kind, uint16_t port, uint8_t channel, uint8_t key,
                          int32_t note_id, double value, uint32_t time);
  static DeviceEvent midi(uint16_t port, uint8_t status, uint8_t data1, uint8_t data2,
                          uint32_t time);
  static DeviceEvent param(ParamEventKind kind, uint32_t param_id, double value, uint32_t time);

  uint8_t channel() const { return byte1; }
  uint8_t key() const { return byte2; }
  int32_t note_id() const { return static_cast<int32_t>(word_a); }
  ParamEventKind param_kind() const { return static_cast<ParamEventKind>(word_a); }
  uint32_t param_id() const { return word_b; }
};

// One parameter change that arrives outside a process call.
struct ParamEvent {
  ParamEventKind kind;
  uint32_t param_id;
  double value;  // normalised value, or modulation amount divided by the host scale
  uint32_t time; // frame offset within the host block
};

static_assert(sizeof(DeviceEvent) == 32 && std::is_trivially_copyable_v<DeviceEvent>);
static_assert(sizeof(ParamEvent) == 24 && std::is_trivially_copyable_v<ParamEvent>);

}  // namespace pelvar_event
