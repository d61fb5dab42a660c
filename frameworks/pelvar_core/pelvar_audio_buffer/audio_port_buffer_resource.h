// The channel storage of one plug-in instance, in both sample widths, and the copies
// between it and the host's buffers. Built at activation on the main thread for the
// largest block; afterwards used only on the audio thread, where it never allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "pelvar_audio_buffer/audio_port_buffers.h"
#include "pelvar_audio_buffer/host_port_pairs.h"
#include "pelvar_audio_buffer/owned_audio_buffer.h"

namespace pelvar_audio_buffer {

// The host's buffers could not be bound; the plug-in layer answers it as its invalid-state
// error.
enum class BindError : uint8_t { InvalidState };

class AudioPortBufferResource {
 public:
  // One storage buffer per listed port and per width, each `max_frames` long.
  AudioPortBufferResource(std::span<const std::size_t> input_channel_counts,
                          std::span<const std::size_t> output_channel_counts,
                          std::size_t max_frames);

  // Copies the host's inputs into the input storage and answers the block's width. Device
  // input channels the host does not feed this block are cleared, so no stale audio is
  // processed again.
  base::Result<SampleWidth, BindError> prepare(const HostPortPairs& host);

  // The port views of one segment.
  template <class T>
  AudioPortBuffers<T> view(std::size_t offset, std::size_t block_size) const;

  // Writes every host output channel: the device's samples where it has that port and
  // channel, silence elsewhere.
  base::Status<BindError> write_back(const HostPortPairs& host);

  std::size_t block_size() const { return max_frames_; }

 private:
  template <class T>
  struct Half {
    std::vector<OwnedAudioBuffer<T>> input_storage;
    std::vector<OwnedAudioBuffer<T>> output_storage;
    std::vector<AudioBufferMut<T>> input_views;
    std::vector<AudioBufferMut<T>> output_views;

    Half(std::span<const std::size_t> inputs, std::span<const std::size_t> outputs,
         std::size_t frames);
  };

  template <class T>
  const Half<T>& half() const;
  template <class T>
  void copy_in(std::size_t pair, const HostChannels<T>& host, std::size_t frames);
  template <class T>
  void clear_inputs_from(std::size_t first_port, std::size_t frames);
  template <class T>
  void copy_out(std::size_t pair, const HostChannels<T>& host, std::size_t frames) const;

  std::size_t max_frames_;
  Half<float> f32_;
  Half<double> f64_;
};

}  // namespace pelvar_audio_buffer
