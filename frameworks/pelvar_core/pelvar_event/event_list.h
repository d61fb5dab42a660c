// A list of event records whose storage is allocated once, when it is built (at
// activation), and never again: every operation after construction is safe on the audio
// thread. One owner at a time; not thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>

#include "pelvar_event/event.h"

namespace pelvar_event {

// Capacity of each event list of a plug-in instance.
inline constexpr std::size_t kInstanceEventListCapacity = 4096;

template <class T>
class EventList {
  static_assert(std::is_trivially_copyable_v<T>, "event records are plain values");

 public:
  explicit EventList(std::size_t capacity)
      : storage_(std::make_unique_for_overwrite<T[]>(capacity)), capacity_(capacity) {}

  EventList(EventList&&) noexcept = default;
  EventList& operator=(EventList&&) noexcept = default;

  void clear() { len_ = 0; }

  // False when the list is full; the record is then dropped and the list unchanged.
  [[nodiscard]] bool push(const T& record) {
    if (len_ == capacity_) return false;
    storage_[len_++] = record;
    return true;
  }

  // The records in push order.
  std::span<const T> events() const { return {storage_.get(), len_}; }

  std::size_t len() const { return len_; }
  std::size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<T[]> storage_;
  std::size_t capacity_ = 0;
  std::size_t len_ = 0;
};

using DeviceEventList = EventList<DeviceEvent>;
using ParamEventList = EventList<ParamEvent>;

}  // namespace pelvar_event
