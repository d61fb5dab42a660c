// The port views of one sample width for one segment of a block, as a device's processor
// receives them. Borrowed from the instance's buffer resource; audio thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "pelvar_audio_buffer/buffer.h"

namespace pelvar_audio_buffer {

template <class T>
class AudioPortBuffers {
 public:
  AudioPortBuffers() = default;
  AudioPortBuffers(std::span<const AudioBufferMut<T>> inputs,
                   std::span<const AudioBufferMut<T>> outputs, std::size_t original_block_size,
                   std::size_t block_size, std::size_t offset)
      : inputs_(inputs),
        outputs_(outputs),
        original_block_size_(original_block_size),
        block_size_(block_size),
        offset_(offset) {}

  // Each port view re-cut to this segment; none for a port the device does not have.
  std::optional<AudioBuffer<T>> input_port(std::size_t index) const {
    if (auto port = input_port_mut(index)) return port->as_read_only();
    return std::nullopt;
  }
  std::optional<AudioBufferMut<T>> input_port_mut(std::size_t index) const {
    return cut(inputs_, index);
  }
  std::optional<AudioBufferMut<T>> output_port_mut(std::size_t index) const {
    return cut(outputs_, index);
  }

  std::size_t input_port_count() const { return inputs_.size(); }
  std::size_t output_port_count() const { return outputs_.size(); }
  std::size_t original_block_size() const { return original_block_size_; }
  std::size_t block_size() const { return block_size_; }
  std::size_t offset() const { return offset_; }

 private:
  std::optional<AudioBufferMut<T>> cut(std::span<const AudioBufferMut<T>> ports,
                                       std::size_t index) const {
    if (index >= ports.size()) return std::nullopt;
    return ports[index].sub_view(offset_, block_size_);
  }

  std::span<const AudioBufferMut<T>> inputs_;
  std::span<const AudioBufferMut<T>> outputs_;
  std::size_t original_block_size_ = 0;
  std::size_t block_size_ = 0;
  std::size_t offset_ = 0;
};

}  // namespace pelvar_audio_buffer
