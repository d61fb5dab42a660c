// Windows over a list of channel arrays: read-only (`AudioBuffer`) and writable
// (`AudioBufferMut`). A view borrows the arrays and never owns them; cutting one is plain
// arithmetic, so views are made freely on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/fatal.h"

namespace pelvar_audio_buffer {

// The sample type of a block: tag 0 for 32-bit, 1 for 64-bit samples.
enum class SampleWidth : uint8_t { F32 = 0, F64 = 1 };

namespace detail {

// Shared layout of both view kinds. Invariant: offset + block_size <= original_block_size
// and every channel array holds at least original_block_size samples.
template <class T>
struct ViewLayout {
  std::span<const std::span<T>> slots;
  std::size_t channel_count = 0;
  std::size_t original_block_size = 0;
  std::size_t block_size = 0;
  std::size_t offset = 0;

  // The layout moved by `offset` relative to this one. Without a length it runs to the end
  // of the underlying arrays, not to the end of this window.
  ViewLayout sub(std::size_t relative_offset, std::optional<std::size_t> length) const {
    ViewLayout next = *this;
    next.offset = offset + relative_offset;
    BASE_ASSERT(next.offset <= original_block_size,
                "assertion failed: offset <= self.original_block_size");
    next.block_size = length ? *length : original_block_size - next.offset;
    BASE_ASSERT(next.block_size <= original_block_size - next.offset,
                "assertion failed: offset + block_size <= self.original_block_size");
    return next;
  }

  std::optional<std::span<T>> channel(std::size_t index) const {
    if (index >= channel_count) return std::nullopt;
    BASE_ASSERT(index < slots.size(), "index out of bounds: channel slot");
    const std::span<T> slot = slots[index];
    BASE_ASSERT(offset <= slot.size() && block_size <= slot.size() - offset,
                "index out of bounds: channel slot shorter than the window");
    return slot.subspan(offset, block_size);
  }
};

}  // namespace detail

template <class T>
class AudioBuffer {
 public:
  AudioBuffer() = default;
  // A window of `block_size` samples from `offset` over every slot.
  AudioBuffer(std::span<const std::span<T>> slots, std::size_t original_block_size,
              std::size_t block_size, std::size_t offset)
      : AudioBuffer(detail::ViewLayout<T>{slots, slots.size(), original_block_size, 0, 0}
                        .sub(offset, block_size)) {}

  // None when the index is not below the channel count.
  std::optional<std::span<const T>> channel(std::size_t index) const {
    if (auto c = layout_.channel(index)) return std::span<const T>(*c);
    return std::nullopt;
  }

  // `offset` is relative to this view; the bounds are those of the underlying arrays.
  AudioBuffer sub_view(std::size_t offset, std::optional<std::size_t> length = {}) const {
    return AudioBuffer(layout_.sub(offset, length));
  }

  std::size_t slot_count() const { return layout_.slots.size(); }
  std::size_t channel_count() const { return layout_.channel_count; }
  std::size_t original_block_size() const { return layout_.original_block_size; }
  std::size_t block_size() const { return layout_.block_size; }
  std::size_t offset() const { return layout_.offset; }

 private:
  template <class>
  friend class AudioBufferMut;
  explicit AudioBuffer(const detail::ViewLayout<T>& layout) : layout_(layout) {}
  detail::ViewLayout<T> layout_;
};

template <class T>
class AudioBufferMut {
 public:
  AudioBufferMut() = default;
  AudioBufferMut(std::span<const std::span<T>> slots, std::size_t original_block_size,
                 std::size_t block_size, std::size_t offset)
      : AudioBufferMut(detail::ViewLayout<T>{slots, slots.size(), original_block_size, 0, 0}
                           .sub(offset, block_size)) {}

  std::optional<std::span<const T>> channel(std::size_t index) const {
    if (auto c = layout_.channel(index)) return std::span<const T>(*c);
    return std::nullopt;
  }
  std::optional<std::span<T>> channel_mut(std::size_t index) const {
    return layout_.channel(index);
  }

  AudioBufferMut sub_view(std::size_t offset, std::optional<std::size_t> length = {}) const {
    return AudioBufferMut(layout_.sub(offset, length));
  }

  AudioBuffer<T> as_read_only() const { return AudioBuffer<T>(layout_); }

  std::size_t slot_count() const { return layout_.slots.size(); }
  std::size_t channel_count() const { return layout_.channel_count; }
  std::size_t original_block_size() const { return layout_.original_block_size; }
  std::size_t block_size() const { return layout_.block_size; }
  std::size_t offset() const { return layout_.offset; }

 private:
  explicit AudioBufferMut(const detail::ViewLayout<T>& layout) : layout_(layout) {}
  detail::ViewLayout<T> layout_;
};

}  // namespace pelvar_audio_buffer
