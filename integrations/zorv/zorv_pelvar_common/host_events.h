// The host's events of one process or flush call as the device framework reads and writes
// them: decoded input events, the output queue and the block record. The CLAP layer
// implements these views over its own event lists; tests implement them in memory. Audio
// thread, valid for one call only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pelvar_audio_buffer/host_port_pairs.h"
#include "pelvar_transport/play_head.h"

namespace zorv_pelvar_common {

// The host's event kinds, in the host interface's order; output uses NoteOn..ParamGestureEnd.
enum class HostEventKind : uint8_t {
  NoteOn = 0,
  NoteOff = 1,
  NoteChoke = 2,
  NoteEnd = 3,
  NoteExpression = 4,
  Midi = 5,
  MidiSysEx = 6,  // its bytes stay with the event list; nothing here reads them
  Midi2 = 7,
  ParamValue = 8,
  ParamModulation = 9,
  ParamGestureBegin = 10,
  ParamGestureEnd = 11,
  Transport = 12,
  Other = 13,
};

// One event; the fields a kind does not use carry no meaning. -1 is the host's wildcard for
// note id, port, channel and key.
struct HostEvent {
  HostEventKind kind = HostEventKind::Other;
  uint32_t time = 0;  // frame offset within the host block
  int32_t note_id = -1;
  int16_t port = -1;  // note, expression and parameter kinds
  int16_t channel = -1;
  int16_t key = -1;
  int32_t expression_id = 0;
  uint32_t param_id = 0;
  double value = 0.0;  // velocity, expression value, parameter value or modulation amount
  uint16_t midi_port = 0;
  std::array<uint8_t, 3> midi{};
  pelvar_transport::HostTransport transport{};  // Transport
};

class HostInputEvents {
 public:
  virtual uint32_t size() const = 0;
  // None for an entry that cannot be read; readers skip it.
  virtual std::optional<HostEvent> get(uint32_t index) const = 0;

 protected:
  ~HostInputEvents() = default;
};

class HostOutputEvents {
 public:
  // False when the host refuses the event (its queue is full or unavailable).
  virtual bool try_push(const HostEvent& event) = 0;

 protected:
  ~HostOutputEvents() = default;
};

// One process call: the block's transport (null without one), audio, events and length.
struct HostProcessBlock {
  const pelvar_transport::HostTransport* transport = nullptr;
  const pelvar_audio_buffer::HostPortPairs& audio;
  const HostInputEvents& input;
  HostOutputEvents& output;
  uint32_t frames = 0;
};

}  // namespace zorv_pelvar_common
