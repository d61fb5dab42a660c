/*
 * Turns device events into host events and pushes them to the host's output list in the order they
 * came. write_note_output sends each record through host_event_of, which gives nullopt for kinds
 * with no host form. Such records are skipped without an error, while a push the host refuses ends
 * the call with one.
 */
#include "zorv_pelvar_common/note_output.h"

#include "zorv_log/rt.h"

namespace zorv_pelvar_common {
namespace {

using pelvar_event::DeviceEvent;
using pelvar_event::DeviceEventKind;

constexpr const char* kTarget = "zorv_pelvar_common::note_output";

HostEvent note_event(HostEventKind kind, const DeviceEvent& e, double value) {
  HostEvent out;
  out.kind = kind;
  out.note_id = e.note_id();
  out.port = static_cast<int16_t>(e.port);
  out.channel = e.channel();
  out.key = e.key();
  out.value = value;
  return out;
}

// None for a record the host has no event for.
std::optional<HostEvent> host_event_of(const DeviceEvent& e) {
  switch (e.kind) {
    case DeviceEventKind::NoteOn:
      return note_event(HostEventKind::NoteOn, e, e.value);
    case DeviceEventKind::NoteOff:
      return note_event(HostEventKind::NoteOff, e, e.value);
    case DeviceEventKind::NoteChoke:
      // Choke and end pass a fixed 0.0, so a value left in the record, say 0.9, does not reach the
      // host.
      return note_event(HostEventKind::NoteChoke, e, 0.0);
    case DeviceEventKind::NoteEnd:
      return note_event(HostEventKind::NoteEnd, e, 0.0);
    case DeviceEventKind::NoteExpression: {
      HostEvent out = note_event(HostEventKind::NoteExpression, e, e.value);
      // For this kind byte3 holds the expression id, while for Midi the same field is the third
      // message byte.
      out.expression_id = e.byte3;
      return out;
    }
    case DeviceEventKind::Midi: {
      HostEvent out;
      out.kind = HostEventKind::Midi;
      out.midi_port = e.port;
      out.midi = {e.byte1, e.byte2, e.byte3};
      return out;
    }
    case DeviceEventKind::RawSysEx:
      if (zorv_log::rt::rt_log_enabled(zorv_log::Level::Warn, kTarget))
        zorv_log::rt::write_rt_log(zorv_log::Level::Warn, kTarget,
                                   "sync_device::Device RawSysEx note output was skipped because "
                                   "sync_device::Device does not carry SysEx payload bytes");
      return std::nullopt;
    case DeviceEventKind::Param:
      return std::nullopt;  // never note output
  }
  return std::nullopt;
}

}  // namespace

zorv_clap_adapter::PluginStatus write_note_output(HostOutputEvents& output,
                                                  std::span<const DeviceEvent> events,
                                                  uint32_t time_offset) {
  for (const DeviceEvent& e : events) {
    std::optional<HostEvent> event = host_event_of(e);
    if (!event) continue;
    // Shifts the record's time by the caller's offset: a record at 4 with an offset of 100 goes
    // out at 104.
    event->time = e.time + time_offset;
    // Events pushed before the refusal stay in the output, and the rest of the span is not
    // converted.
    if (!output.try_push(*event))
      return base::err(zorv_clap_adapter::PluginError::static_message(kNoteOutputPushFailed));
  }
  return base::Unit{};
}

}  // namespace zorv_pelvar_common
