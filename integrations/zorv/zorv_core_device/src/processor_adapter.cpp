#include "zorv_core_device/processor_adapter.h"

#include <algorithm>

#include "zorv_core_device/plugin_error_mapping.h"
#include "zorv_pelvar_common/note_output.h"

namespace zorv_core_device {
namespace {

namespace cdi = core_device_interface;
using pelvar_event::DeviceEvent;
using pelvar_event::DeviceEventKind;
using pelvar_event::ParamEvent;
using pelvar_event::ParamEventKind;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::PluginResult;
using zorv_clap_adapter::PluginStatus;
using zorv_clap_adapter::ProcessStatus;
using zorv_pelvar_common::HostEvent;
using zorv_pelvar_common::HostEventKind;

std::optional<DeviceEventKind> note_kind_of(HostEventKind kind) {
  switch (kind) {
    case HostEventKind::NoteOn:
      return DeviceEventKind::NoteOn;
    case HostEventKind::NoteOff:
      return DeviceEventKind::NoteOff;
    case HostEventKind::NoteChoke:
      return DeviceEventKind::NoteChoke;
    case HostEventKind::NoteEnd:
      return DeviceEventKind::NoteEnd;
    default:
      return std::nullopt;
  }
}

// The device event for a host event at segment time `time`; none for kinds the device does
// not take and for notes aimed at no single port, channel and key (the host's wildcards).
std::optional<DeviceEvent> device_event_of(const HostEvent& e, uint32_t time,
                                           const ParamScaleTable& scales) {
  if (const auto note = note_kind_of(e.kind)) {
    if (e.port < 0 || e.channel < 0 || e.channel > 255 || e.key < 0 || e.key > 255)
      return std::nullopt;
    const bool has_velocity = e.kind == HostEventKind::NoteOn || e.kind == HostEventKind::NoteOff;
    return DeviceEvent::note(*note, static_cast<uint16_t>(e.port), static_cast<uint8_t>(e.channel),
                             static_cast<uint8_t>(e.key), e.note_id, has_velocity ? e.value : 0.0,
                             time);
  }
  switch (e.kind) {
    case HostEventKind::Midi:
      return DeviceEvent::midi(e.midi_port, e.midi[0], e.midi[1], e.midi[2], time);
    case HostEventKind::ParamValue:
      return DeviceEvent::param(ParamEventKind::Value, e.param_id,
                                e.value / scales.scale(e.param_id), time);
    case HostEventKind::ParamModulation:
      return DeviceEvent::param(ParamEventKind::Modulation, e.param_id,
                                e.value / scales.scale(e.param_id), time);
    default:
      return std::nullopt;
  }
}

PluginError bind_error() { return PluginError::invalid_state(); }

}  // namespace

ProcessorAdapter::ProcessorAdapter(ProcessorAdapterParts parts)
    : processor_(std::move(parts.processor)),
      queue_(std::move(parts.queue)),
      scales_(std::move(parts.scales)),
      host_tail_(std::move(parts.host_tail)),
      buffers_(std::move(parts.buffers)),
      input_events_(pelvar_event::kInstanceEventListCapacity),
      param_events_(pelvar_event::kInstanceEventListCapacity),
      note_output_(pelvar_event::kInstanceEventListCapacity),
      param_output_(pelvar_event::kInstanceEventListCapacity),
      bar_number_usable_(parts.bar_number_usable),
      offline_(parts.offline) {}

void ProcessorAdapter::tail_changed(uint8_t flags) {
  if ((flags & cdi::kTailChanged) != 0 && host_tail_) host_tail_->changed();
}

bool ProcessorAdapter::collect_segment_events(const zorv_pelvar_common::HostInputEvents& input,
                                              uint32_t start, uint32_t end, uint32_t frames) {
  const uint32_t count = input.size();
  for (uint32_t i = 0; i < count; ++i) {
    const auto event = input.get(i);
    if (!event) continue;
    // An event stamped past the block belongs to its last frame rather than to no segment.
    const uint32_t t = std::min(event->time, frames - 1);
    if (t < start || t >= end) continue;
    const auto device_event = device_event_of(*event, t - start, *scales_);
    if (device_event && !input_events_.push(*device_event)) return false;
  }
  return true;
}

PluginResult<ProcessStatus> ProcessorAdapter::process_block(
    const zorv_pelvar_common::HostProcessBlock& block) {
  const auto width = buffers_->prepare(block.audio);
  if (!width.ok()) return base::err(bind_error());

  const uint32_t frames = block.frames;
  const zorv_pelvar_common::HostInputEvents& input = block.input;
  const uint32_t count = input.size();
  std::optional<pelvar_transport::PlayHead> head =
      pelvar_transport::play_head(block.transport, bar_number_usable_);
  std::optional<cdi::ProcessStatus> status;

  uint32_t start = 0;
  uint32_t cursor = 0;
  for (;;) {
    // The segment runs to the next transport change, or to the end of the block.
    uint32_t end = frames;
    std::optional<pelvar_transport::HostTransport> next_transport;
    while (cursor < count) {
      const auto event = input.get(cursor++);
      if (event && event->kind == HostEventKind::Transport) {
        end = std::min(event->time, frames);  // a change stamped past the block ends it
        next_transport = event->transport;
        break;
      }
    }

    if (end > start) {
      input_events_.clear();
      note_output_.clear();
      param_output_.clear();
      if (!collect_segment_events(input, start, end, frames))
        return base::err(PluginError::static_message(kInputEventOverflow));

      const std::size_t length = end - start;
      cdi::PortBuffers views = *width == pelvar_audio_buffer::SampleWidth::F32
                                   ? cdi::PortBuffers(buffers_->view<float>(start, length))
                                   : cdi::PortBuffers(buffers_->view<double>(start, length));
      const cdi::DeviceProcessContext context{views,         input_events_, note_output_,
                                              param_output_, head,          offline_};
      const auto outcome = processor_->process(context);
      if (!outcome.ok()) return base::err(plugin_error_from(outcome.error()));
      status = outcome->status;
      tail_changed(outcome->flags);

      auto written =
          zorv_pelvar_common::write_note_output(block.output, note_output_.events(), start);
      if (!written.ok()) return base::err(std::move(written).error());
    }

    if (!next_transport) break;
    head = pelvar_transport::play_head(&*next_transport, bar_number_usable_);
    // Transport events out of time order never send the block backwards over processed audio.
    start = std::max(start, end);
  }

  if (!buffers_->write_back(block.audio).ok()) return base::err(bind_error());
  queue_->drain(block.output);
  return status ? static_cast<ProcessStatus>(*status) : ProcessStatus::Continue;
}

PluginStatus ProcessorAdapter::flush(const zorv_pelvar_common::HostInputEvents& input,
                                     zorv_pelvar_common::HostOutputEvents& output) {
  param_events_.clear();
  const uint32_t count = input.size();
  for (uint32_t i = 0; i < count; ++i) {
    const auto event = input.get(i);
    if (!event || event->kind != HostEventKind::ParamValue) continue;
    const ParamEvent param{ParamEventKind::Value, event->param_id,
                           event->value / scales_->scale(event->param_id), event->time};
    if (!param_events_.push(param))
      return base::err(PluginError::static_message(kParamInputEventOverflow));
  }
  const auto flags = processor_->apply_param_events(param_events_);
  if (!flags.ok()) return base::err(plugin_error_from(flags.error()));
  tail_changed(*flags);
  queue_->drain(output);
  return base::Unit{};
}

PluginStatus InactiveProcessorAdapter::flush(const zorv_pelvar_common::HostInputEvents& input,
                                             zorv_pelvar_common::HostOutputEvents& output) {
  std::optional<pelvar_error::PelvarError> first_error;
  const uint32_t count = input.size();
  for (uint32_t i = 0; i < count; ++i) {
    const auto event = input.get(i);
    if (!event || event->kind != HostEventKind::ParamValue) continue;
    auto applied =
        owner_->apply_param_input(event->param_id, event->value / scales_->scale(event->param_id));
    if (!applied.ok() && !first_error) first_error.emplace(std::move(applied).error());
  }
  if (first_error) return base::err(plugin_error_from(*first_error));
  queue_->drain(output);
  return base::Unit{};
}

}  // namespace zorv_core_device
