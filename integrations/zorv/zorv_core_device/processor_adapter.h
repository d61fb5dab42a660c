// The processors of a device-backed plug-in instance. `ProcessorAdapter` runs an activated
// device's processor on the host's audio thread: per block it binds the host buffers, cuts
// the block into segments at transport changes, hands each segment's events and play head
// to the device and forwards note and parameter output. It never locks, waits or allocates;
// everything it uses is allocated at activation. `InactiveProcessorAdapter` applies host
// parameter changes straight to the device while no processor exists.
#pragma once

#include <memory>

#include "core_device_interface/sync_device.h"
#include "pelvar_audio_buffer/audio_port_buffer_resource.h"
#include "pelvar_event/event_list.h"
#include "zorv_clap_adapter/interface/host.h"
#include "zorv_clap_adapter/interface/process.h"
#include "zorv_core_device/param_output_queue.h"
#include "zorv_core_device/param_scale_table.h"
#include "zorv_pelvar_common/host_events.h"

namespace zorv_core_device {

inline constexpr const char* kInputEventOverflow = "core device input event buffer overflow";
inline constexpr const char* kParamInputEventOverflow =
    "core device parameter input event buffer overflow";

struct ProcessorAdapterParts {
  std::unique_ptr<core_device_interface::Processor> processor;
  std::shared_ptr<ParamOutputQueue> queue;
  std::shared_ptr<const ParamScaleTable> scales;
  std::shared_ptr<zorv_clap_adapter::HostTail> host_tail;  // may be null
  std::unique_ptr<pelvar_audio_buffer::AudioPortBufferResource> buffers;
  bool bar_number_usable = true;  // false under VST3
  bool offline = false;
};

class ProcessorAdapter final : public zorv_clap_adapter::ActiveProcessor {
 public:
  // Allocates the four event lists of the instance.
  explicit ProcessorAdapter(ProcessorAdapterParts parts);

  zorv_clap_adapter::AnyProcessor as_any() override {
    return zorv_clap_adapter::AnyProcessor(this);
  }
  // The device's processor keeps its state; nothing to do.
  void reset() override {}
  zorv_clap_adapter::PluginResult<zorv_clap_adapter::ProcessStatus> process(
      zorv_clap_adapter::ProcessContext& context) override;
  zorv_clap_adapter::PluginStatus flush_params(const zorv_clap_adapter::InputEvents& input,
                                               zorv_clap_adapter::OutputEvents& output) override;

  // The work of `process` and `flush_params` over the host's block, decoded.
  zorv_clap_adapter::PluginResult<zorv_clap_adapter::ProcessStatus> process_block(
      const zorv_pelvar_common::HostProcessBlock& block);
  zorv_clap_adapter::PluginStatus flush(const zorv_pelvar_common::HostInputEvents& input,
                                        zorv_pelvar_common::HostOutputEvents& output);

  // Hands the device's processor back (deactivation); the adapter is spent afterwards.
  std::unique_ptr<core_device_interface::Processor> take_processor() {
    return std::move(processor_);
  }

 private:
  // Fills the input list with the events of [start, end), times made relative to start.
  bool collect_segment_events(const zorv_pelvar_common::HostInputEvents& input, uint32_t start,
                              uint32_t end, uint32_t frames);
  void tail_changed(uint8_t flags);

  // Field order is release order (the processor first, returned at deactivation).
  std::unique_ptr<core_device_interface::Processor> processor_;
  std::shared_ptr<ParamOutputQueue> queue_;
  std::shared_ptr<const ParamScaleTable> scales_;
  std::shared_ptr<zorv_clap_adapter::HostTail> host_tail_;
  std::unique_ptr<pelvar_audio_buffer::AudioPortBufferResource> buffers_;
  pelvar_event::DeviceEventList input_events_;
  pelvar_event::ParamEventList param_events_;
  pelvar_event::DeviceEventList note_output_;
  pelvar_event::ParamEventList param_output_;
  bool bar_number_usable_;
  bool offline_;
};

class InactiveProcessorAdapter final : public zorv_clap_adapter::InactiveProcessor {
 public:
  InactiveProcessorAdapter(std::shared_ptr<core_device_interface::OwnerInterface> owner,
                           std::shared_ptr<ParamOutputQueue> queue,
                           std::shared_ptr<const ParamScaleTable> scales)
      : owner_(std::move(owner)), queue_(std::move(queue)), scales_(std::move(scales)) {}

  zorv_clap_adapter::AnyProcessor as_any() override {
    return zorv_clap_adapter::AnyProcessor(this);
  }
  zorv_clap_adapter::PluginStatus flush_params(const zorv_clap_adapter::InputEvents& input,
                                               zorv_clap_adapter::OutputEvents& output) override;

  // Applies every parameter value, answers the first failure; drains only without one.
  zorv_clap_adapter::PluginStatus flush(const zorv_pelvar_common::HostInputEvents& input,
                                        zorv_pelvar_common::HostOutputEvents& output);

 private:
  std::shared_ptr<core_device_interface::OwnerInterface> owner_;
  std::shared_ptr<ParamOutputQueue> queue_;
  std::shared_ptr<const ParamScaleTable> scales_;
};

}  // namespace zorv_core_device
