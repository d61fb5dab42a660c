// Hands a device's note output of one segment to the host. Audio thread; allocation-free.
#pragma once

#include <cstdint>
#include <span>

#include "pelvar_event/event.h"
#include "zorv_clap_adapter/interface/error.h"
#include "zorv_pelvar_common/host_events.h"

namespace zorv_pelvar_common {

inline constexpr const char* kNoteOutputPushFailed = "failed to push note output event";

// Each record becomes one host event at its time plus `time_offset` (the segment's start in
// the block). Stops at the first event the host refuses; raw SysEx records are skipped,
// since they carry no payload bytes.
zorv_clap_adapter::PluginStatus write_note_output(HostOutputEvents& output,
                                                  std::span<const pelvar_event::DeviceEvent> events,
                                                  uint32_t time_offset = 0);

}  // namespace zorv_pelvar_common
