#include "pelvar_audio_buffer/audio_port_buffer_resource.h"

#include <algorithm>
#include <optional>

namespace pelvar_audio_buffer {
namespace {

void check_block(std::size_t offset, std::size_t block_size, std::size_t capacity) {
  BASE_ASSERT(offset <= capacity, "assertion failed: offset <= self.block_size()");
  BASE_ASSERT(block_size <= capacity - offset,
              "assertion failed: new_block_size + offset <= self.block_size()");
}

template <class T>
std::optional<AudioBufferMut<T>> port_window(const std::vector<AudioBufferMut<T>>& views,
                                             std::size_t port, std::size_t frames) {
  if (port >= views.size()) return std::nullopt;
  return views[port].sub_view(0, frames);
}

}  // namespace

template <class T>
AudioPortBufferResource::Half<T>::Half(std::span<const std::size_t> inputs,
                                       std::span<const std::size_t> outputs,
                                       std::size_t frames) {
  input_storage.reserve(inputs.size());
  output_storage.reserve(outputs.size());
  for (std::size_t channels : inputs) input_storage.emplace_back(channels, frames);
  for (std::size_t channels : outputs) output_storage.emplace_back(channels, frames);
  for (const auto& storage : input_storage) input_views.push_back(storage.view());
  for (const auto& storage : output_storage) output_views.push_back(storage.view());
}

AudioPortBufferResource::AudioPortBufferResource(
    std::span<const std::size_t> input_channel_counts,
    std::span<const std::size_t> output_channel_counts, std::size_t max_frames)
    : max_frames_(max_frames),
      f32_(input_channel_counts, output_channel_counts, max_frames),
      f64_(input_channel_counts, output_channel_counts, max_frames) {}

template <>
const AudioPortBufferResource::Half<float>& AudioPortBufferResource::half<float>() const {
  return f32_;
}
template <>
const AudioPortBufferResource::Half<double>& AudioPortBufferResource::half<double>() const {
  return f64_;
}

template <class T>
AudioPortBuffers<T> AudioPortBufferResource::view(std::size_t offset,
                                                  std::size_t block_size) const {
  check_block(offset, block_size, max_frames_);
  const Half<T>& h = half<T>();
  return AudioPortBuffers<T>(h.input_views, h.output_views, max_frames_, block_size, offset);
}
template AudioPortBuffers<float> AudioPortBufferResource::view<float>(std::size_t,
                                                                      std::size_t) const;
template AudioPortBuffers<double> AudioPortBufferResource::view<double>(std::size_t,
                                                                        std::size_t) const;

template <class T>
void AudioPortBufferResource::copy_in(std::size_t pair, const HostChannels<T>& host,
                                      std::size_t frames) {
  check_block(0, frames, max_frames_);
  const auto port = port_window(half<T>().input_views, pair, frames);
  if (!port) return;
  for (std::size_t i = 0; i < port->channel_count(); ++i) {
    const std::span<T> device = *port->channel_mut(i);
    if (i < host.input_count) {
      std::copy_n(host.inputs[i], frames, device.data());
    } else {
      // Only a host output here, or no host channel at all: the device reads silence.
      std::fill(device.begin(), device.end(), T{0});
    }
  }
}

template <class T>
void AudioPortBufferResource::clear_inputs_from(std::size_t first_port, std::size_t frames) {
  const auto& views = half<T>().input_views;
  for (std::size_t port = first_port; port < views.size(); ++port) {
    const AudioBufferMut<T> window = views[port].sub_view(0, frames);
    for (std::size_t i = 0; i < window.channel_count(); ++i) {
      const std::span<T> device = *window.channel_mut(i);
      std::fill(device.begin(), device.end(), T{0});
    }
  }
}

template <class T>
void AudioPortBufferResource::copy_out(std::size_t pair, const HostChannels<T>& host,
                                       std::size_t frames) const {
  check_block(0, frames, max_frames_);
  const auto port = port_window(half<T>().output_views, pair, frames);
  const std::size_t device_channels = port ? port->channel_count() : 0;
  for (std::size_t i = 0; i < host.output_count; ++i) {
    T* out = host.outputs[i];
    if (i < device_channels) {
      // Input and output may share one host pointer; the input was read in prepare.
      std::copy_n(port->channel(i)->data(), frames, out);
    } else {
      std::fill_n(out, frames, T{0});
    }
  }
}

base::Result<SampleWidth, BindError> AudioPortBufferResource::prepare(const HostPortPairs& host) {
  const std::size_t pairs = host.pair_count();
  const std::size_t frames = host.frames();

  SampleWidth width = SampleWidth::F32;
  for (std::size_t k = 0; k < pairs; ++k) {
    const auto channels = host.channels(k);
    if (!channels) return base::err(BindError::InvalidState);
    if (k == 0) {
      width = channels->width;
    } else if (channels->width != width) {
      return base::err(BindError::InvalidState);
    }
  }

  for (std::size_t k = 0; k < pairs; ++k) {
    const auto channels = host.channels(k);
    if (!channels) return base::err(BindError::InvalidState);
    if (frames == 0) continue;  // the host may pass no channel arrays for an empty block
    if (channels->width == SampleWidth::F32) {
      copy_in(k, channels->f32, frames);
    } else {
      copy_in(k, channels->f64, frames);
    }
  }
  // Device input ports the host has no port for hear silence, not the last block again.
  if (width == SampleWidth::F32) {
    clear_inputs_from<float>(pairs, frames);
  } else {
    clear_inputs_from<double>(pairs, frames);
  }
  return width;
}

base::Status<BindError> AudioPortBufferResource::write_back(const HostPortPairs& host) {
  const std::size_t frames = host.frames();
  for (std::size_t k = 0; k < host.pair_count(); ++k) {
    const auto channels = host.channels(k);
    if (!channels) return base::err(BindError::InvalidState);
    if (frames == 0) continue;
    if (channels->width == SampleWidth::F32) {
      copy_out(k, channels->f32, frames);
    } else {
      copy_out(k, channels->f64, frames);
    }
  }
  return base::Unit{};
}

}  // namespace pelvar_audio_buffer
