// The zero-filled channel storage of one port in one sample width, allocated once at
// activation. Built on the main thread; its samples are then used on the audio thread.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "pelvar_audio_buffer/buffer.h"

namespace pelvar_audio_buffer {

template <class T>
class OwnedAudioBuffer {
 public:
  OwnedAudioBuffer(std::size_t channel_count, std::size_t frames)
      : storage_(channel_count, std::vector<T>(frames, T{0})), frames_(frames) {
    slots_.reserve(channel_count);
    for (std::vector<T>& channel : storage_) slots_.emplace_back(channel);
  }

  // Moving keeps the slots valid: the channel arrays stay where they are.
  OwnedAudioBuffer(OwnedAudioBuffer&&) noexcept = default;
  OwnedAudioBuffer& operator=(OwnedAudioBuffer&&) noexcept = default;
  OwnedAudioBuffer(const OwnedAudioBuffer&) = delete;
  OwnedAudioBuffer& operator=(const OwnedAudioBuffer&) = delete;

  std::span<const std::span<T>> slots() const { return slots_; }
  std::size_t channel_count() const { return storage_.size(); }
  std::size_t frames() const { return frames_; }

  // A writable view over the whole storage.
  AudioBufferMut<T> view() const { return AudioBufferMut<T>(slots(), frames_, frames_, 0); }

 private:
  std::vector<std::vector<T>> storage_;
  std::vector<std::span<T>> slots_;
  std::size_t frames_;
};

}  // namespace pelvar_audio_buffer
