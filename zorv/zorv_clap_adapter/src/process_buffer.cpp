#include "zorv_clap_adapter/interface/process_buffer.h"

#include <algorithm>

namespace zorv_clap_adapter {
namespace {

struct Widths {
  bool w32 = false;
  bool w64 = false;
};

template <class Sample>
bool channels_set(Sample* const* channels, uint32_t count) {
  for (uint32_t c = 0; c < count; ++c) {
    if (channels[c] == nullptr) return false;
  }
  return true;
}

bool port_valid(const clap_audio_buffer_t& port, uint32_t frames) {
  if (port.data32 == nullptr && port.data64 == nullptr && port.channel_count != 0) return false;
  if (frames == 0) return true;
  if (port.data32 != nullptr && !channels_set(port.data32, port.channel_count)) return false;
  if (port.data64 != nullptr && !channels_set(port.data64, port.channel_count)) return false;
  return true;
}

// Whether a channel pointer of this width repeats one seen earlier among the outputs.
template <class Sample>
bool repeats_earlier(const clap_audio_buffer_t* outputs, uint32_t port, uint32_t channel,
                     Sample** clap_audio_buffer_t::*field) {
  const Sample* wanted = (outputs[port].*field)[channel];
  for (uint32_t p = 0; p <= port; ++p) {
    Sample** channels = outputs[p].*field;
    if (channels == nullptr) continue;
    const uint32_t end = p == port ? channel : outputs[p].channel_count;
    for (uint32_t c = 0; c < end; ++c) {
      if (channels[c] == wanted) return true;
    }
  }
  return false;
}

bool outputs_alias(const clap_audio_buffer_t* outputs, uint32_t count) {
  for (uint32_t p = 0; p < count; ++p) {
    for (uint32_t c = 0; c < outputs[p].channel_count; ++c) {
      if (outputs[p].data32 != nullptr &&
          repeats_earlier(outputs, p, c, &clap_audio_buffer_t::data32)) {
        return true;
      }
      if (outputs[p].data64 != nullptr &&
          repeats_earlier(outputs, p, c, &clap_audio_buffer_t::data64)) {
        return true;
      }
    }
  }
  return false;
}

base::Result<Widths, BufferError> capability(const clap_audio_buffer_t& port) {
  const bool has32 = port.data32 != nullptr;
  const bool has64 = port.data64 != nullptr;
  if (!has32 && !has64) {
    if (port.channel_count != 0) return base::err(BufferError::InvalidChannelBuffer);
    return Widths{true, true};
  }
  return Widths{has32, has64};
}

template <class Sample>
base::Result<ChannelView, BufferError> view_of(const clap_audio_buffer_t* in,
                                               const clap_audio_buffer_t* out, uint32_t frames,
                                               Sample** clap_audio_buffer_t::*field) {
  ChannelPair<Sample> pair;
  pair.frames = frames;
  if (in != nullptr && in->channel_count != 0) {
    if (in->*field == nullptr) return base::err(BufferError::InvalidChannelBuffer);
    pair.inputs = in->*field;
    pair.input_count = in->channel_count;
  }
  if (out != nullptr && out->channel_count != 0) {
    if (out->*field == nullptr) return base::err(BufferError::InvalidChannelBuffer);
    pair.outputs = out->*field;
    pair.output_count = out->channel_count;
  }
  return ChannelView{pair};
}

}  // namespace

std::string_view buffer_error_text(BufferError error) {
  switch (error) {
    case BufferError::InvalidPortBuffer: return "invalid audio port buffer";
    case BufferError::InvalidChannelBuffer: return "invalid audio channel buffer";
    case BufferError::MixedSampleTypes:
      return "input and output audio buffers use different sample types";
    case BufferError::AliasedOutputs: return "output audio buffers alias each other";
  }
  return "invalid audio port buffer";
}

uint32_t AudioPortPair::channel_pair_count() const {
  return std::max(input_ != nullptr ? input_->channel_count : 0u,
                  output_ != nullptr ? output_->channel_count : 0u);
}

base::Result<ChannelView, BufferError> AudioPortPair::channels() const {
  Widths usable{true, true};
  bool any_side = false;
  for (const clap_audio_buffer_t* side : {input_, output_}) {
    if (side == nullptr) continue;
    auto widths = capability(*side);
    if (!widths.ok()) return base::err(widths.error());
    if (!any_side) {
      usable = *widths;
      any_side = true;
    } else {
      usable.w32 = usable.w32 && widths->w32;
      usable.w64 = usable.w64 && widths->w64;
    }
  }
  if (usable.w64) return view_of<double>(input_, output_, frames_, &clap_audio_buffer_t::data64);
  if (usable.w32) return view_of<float>(input_, output_, frames_, &clap_audio_buffer_t::data32);
  return base::err(BufferError::MixedSampleTypes);
}

base::Result<AudioProcessBuffer, BufferError> AudioProcessBuffer::validate(
    const clap_audio_buffer_t* inputs, uint32_t input_count, const clap_audio_buffer_t* outputs,
    uint32_t output_count, uint32_t frames) {
  if ((input_count != 0 && inputs == nullptr) || (output_count != 0 && outputs == nullptr)) {
    return base::err(BufferError::InvalidPortBuffer);
  }
  for (uint32_t p = 0; p < input_count; ++p) {
    if (!port_valid(inputs[p], frames)) return base::err(BufferError::InvalidChannelBuffer);
  }
  for (uint32_t p = 0; p < output_count; ++p) {
    if (!port_valid(outputs[p], frames)) return base::err(BufferError::InvalidChannelBuffer);
  }
  if (frames != 0 && outputs_alias(outputs, output_count)) {
    return base::err(BufferError::AliasedOutputs);
  }
  return AudioProcessBuffer(inputs, input_count, outputs, output_count, frames);
}

uint32_t AudioProcessBuffer::port_pair_count() const {
  return std::max(input_count_, output_count_);
}

AudioPortPair AudioProcessBuffer::pair(uint32_t index) const {
  return AudioPortPair(index < input_count_ ? &inputs_[index] : nullptr,
                       index < output_count_ ? &outputs_[index] : nullptr, frames_);
}

}  // namespace zorv_clap_adapter
