/*
 * Packs note, MIDI and parameter events into one fixed record, with zero in fields they do not
 * set.
 */
#include "pelvar_event/event.h"

namespace pelvar_event {

DeviceEvent DeviceEvent::note(DeviceEventKind kind, uint16_t port, uint8_t channel,
                              uint8_t key, int32_t note_id, double value, uint32_t time) {
  // Fields are filled by position, so the order must match the declaration. A note id of -1
  // becomes 0xFFFFFFFF, which note_id() turns back.
  return DeviceEvent{kind, channel, key, 0, port, static_cast<uint32_t>(note_id), 0, value,
                     time};
}

DeviceEvent DeviceEvent::midi(uint16_t port, uint8_t status, uint8_t data1, uint8_t data2,
                              uint32_t time) {
  return DeviceEvent{DeviceEventKind::Midi, status, data1, data2, port, 0, 0, 0.0, time};
}

DeviceEvent DeviceEvent::param(ParamEventKind kind, uint32_t param_id, double value,
                               uint32_t time) {
  return DeviceEvent{DeviceEventKind::Param, 0, 0, 0, 0, static_cast<uint32_t>(kind),
                     param_id, value, time};
}

}  // namespace pelvar_event
