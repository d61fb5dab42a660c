// The audio-thread object a device builds at activation. Its calls must not block, lock or
// allocate; failures are realtime errors.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "base/result.h"
#include "pelvar_audio_buffer/audio_port_buffers.h"
#include "pelvar_audio_buffer/buffer.h"
#include "pelvar_error/pelvar_error.h"
#include "pelvar_event/event_list.h"
#include "pelvar_transport/play_head.h"

namespace core_device_interface {

// What the host should do after this block; the order is that of the plug-in interface.
enum class ProcessStatus : uint8_t { Continue, ContinueIfNotQuiet, Tail, Sleep };

// Bits of the flags byte a processor answers.
inline constexpr uint8_t kTailChanged = 1u << 0;

struct ProcessOutcome {
  uint8_t flags = 0;
  ProcessStatus status = ProcessStatus::Continue;
};

using PortBuffers = std::variant<pelvar_audio_buffer::AudioPortBuffers<float>,
                                 pelvar_audio_buffer::AudioPortBuffers<double>>;

// One segment of a block: a stretch without transport changes. Event times are relative to
// the segment's first frame. Borrowed for the duration of one process call.
struct DeviceProcessContext {
  PortBuffers buffers;  // the port views of the block's sample width, cut to the segment
  const pelvar_event::DeviceEventList& input_events;
  pelvar_event::DeviceEventList& note_output;  // note kinds only, never Param
  pelvar_event::ParamEventList& param_output;  // emptied before each segment, not forwarded
  std::optional<pelvar_transport::PlayHead> play_head;  // absent without host transport
  bool offline = false;

  pelvar_audio_buffer::SampleWidth sample_width() const {
    return static_cast<pelvar_audio_buffer::SampleWidth>(buffers.index());
  }
};

class Processor {
 public:
  virtual ~Processor() = default;

  virtual base::Result<ProcessOutcome, pelvar_error::RealtimeError> process(
      const DeviceProcessContext& context) = 0;
  // Parameter changes that arrive outside a process call; answers the flags byte.
  virtual base::Result<uint8_t, pelvar_error::RealtimeError> apply_param_events(
      const pelvar_event::ParamEventList& events) = 0;
};

}  // namespace core_device_interface
