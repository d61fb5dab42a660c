// The audio thread's only way to log: records go into a fixed, process-wide ring without
// locking, waiting or allocating; the log writer thread drains it into the log file. Ask
// rt_log_enabled first so that refused messages are never formatted:
//   if (zorv_log::rt::rt_log_enabled(Level::Error, kTarget))
//     zorv_log::rt::write_rt_log(Level::Error, kTarget, "process failed: {}", code);
// Writers: any thread. Drain and enable/disable: the log writer only.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string_view>

#include "zorv_log/log.h"

namespace zorv_log::rt {

inline constexpr size_t kRingSlots = 4096;
inline constexpr size_t kMessageBytes = 256;
inline constexpr size_t kTargetBytes = 96;

// A 256-byte message on the caller's stack. Text is cut, never inside a UTF-8 character. What
// does not fit is left out, but writing goes on: a later, shorter piece may still fill the room
// that is left, so a long argument does not hide the short values after it.
class FixedMessage {
 public:
  // Appends the longest prefix of `text` that fits and ends on a character boundary.
  void write_str(std::string_view text);
  // One character given as its UTF-8 bytes; appended whole or not at all. The formatter hands
  // its output over character by character, so each formatted character is such a piece.
  void write_char(std::string_view encoded);
  // Byte-wise sink for the formatter: completes each character before it is appended.
  void push_byte(char byte);
  // Writes a character left unfinished by push_byte (its bytes show as invalid text).
  void finish();

  std::string_view view() const { return {data_.data(), size_}; }

 private:
  std::array<char, kMessageBytes> data_;
  size_t size_ = 0;
  std::array<char, 4> pending_{};
  size_t pending_size_ = 0;
  size_t pending_needed_ = 0;
};

// Output iterator that formats straight into a FixedMessage.
class FixedMessageIterator {
 public:
  using iterator_category = std::output_iterator_tag;
  using value_type = void;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = void;

  explicit FixedMessageIterator(FixedMessage& m) : message_(&m) {}
  FixedMessageIterator& operator*() { return *this; }
  FixedMessageIterator& operator++() { return *this; }
  FixedMessageIterator operator++(int) { return *this; }
  FixedMessageIterator& operator=(char c) {
    message_->push_byte(c);
    return *this;
  }

 private:
  FixedMessage* message_;
};

// Whether a record of this level and target would be kept. False while no writer runs.
bool rt_log_enabled(Level level, std::string_view target);

// Appends one record; does nothing while the ring is disabled.
void write_rt_log(Level level, std::string_view target, std::string_view message);

template <class A, class... Args>
void write_rt_log(Level level, std::string_view target, fmt::format_string<A, Args...> format,
                  A&& first, Args&&... rest) {
  FixedMessage message;
  fmt::format_to(FixedMessageIterator(message), format, std::forward<A>(first),
                 std::forward<Args>(rest)...);
  message.finish();
  write_rt_log(level, target, message.view());
}

// Checks rt_log_enabled first, so that a refused record is never formatted.
template <class... Args>
void rt_log(Level level, std::string_view target, fmt::format_string<Args...> format,
            Args&&... args) {
  if (!rt_log_enabled(level, target)) return;
  if constexpr (sizeof...(Args) == 0) {
    const fmt::string_view text(format);
    write_rt_log(level, target, std::string_view(text.data(), text.size()));
  } else {
    write_rt_log(level, target, format, std::forward<Args>(args)...);
  }
}

// What the drain copies out of one slot.
struct RtLogRecord {
  Level level;
  uint64_t sequence;
  std::array<char, kTargetBytes> target;
  size_t target_len;
  std::array<char, kMessageBytes> message;
  size_t message_len;

  std::string_view target_view() const { return {target.data(), target_len}; }
  std::string_view message_view() const { return {message.data(), message_len}; }
};

// Allocates the ring (before any audio runs); it stays until free_rt_ring.
void init_rt_ring();
// Switches recording off and frees the ring, when a bundle's last user is gone; no writer
// or drain may run meanwhile or afterwards (until init_rt_ring allocates a new one).
void free_rt_ring();
// Allocates if needed, starts reading at the current write position, clears the drop count
// and switches recording on; gives the write position.
uint64_t enable_rt_log();
void disable_rt_log();
// The most verbose level the process filter passes (0 Off .. 5 Trace).
void set_rt_level_cache(Level level);

// Hands every complete unread record to `sink` in order, preceded by one Warn record
// "dropped={} skipped={}" when records were lost. Single reader: the log writer thread.
void drain_rt_ring(const std::function<void(const RtLogRecord&)>& sink);

}  // namespace zorv_log::rt
