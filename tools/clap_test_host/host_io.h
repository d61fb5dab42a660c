// What a host hands a plug-in for one call: event lists, audio ports and state streams,
// kept in memory. Building them allocates; handing them to the plug-in does not. One
// thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "clap_abi/clap_abi.h"

namespace clap_test_host {

// The host's input event list: events in the order they were added.
class InputEventList {
 public:
  InputEventList();
  InputEventList(const InputEventList&) = delete;
  InputEventList& operator=(const InputEventList&) = delete;

  // Adds a copy of `size` bytes from `event` (whose header may claim any size).
  void add_raw(const void* event, size_t size);
  template <class Event>
  void add(const Event& event) {
    add_raw(&event, sizeof(Event));
  }
  // An entry that the list answers with a null pointer.
  void add_null() { offsets_.push_back(kNull); }
  void clear() {
    storage_.clear();
    offsets_.clear();
  }
  const clap_input_events_t* get() const { return &list_; }
  // The same list without its size (or get) callback.
  clap_input_events_t without_size() const { return {list_.ctx, nullptr, list_.get}; }
  clap_input_events_t without_get() const { return {list_.ctx, list_.size, nullptr}; }

 private:
  static constexpr size_t kNull = std::numeric_limits<size_t>::max();
  std::vector<std::vector<uint8_t>> storage_;
  std::vector<size_t> offsets_;  // index into storage_, or kNull
  clap_input_events_t list_{};
};

// The host's output event list: copies every event it accepts.
class OutputEventList {
 public:
  OutputEventList();
  OutputEventList(const OutputEventList&) = delete;
  OutputEventList& operator=(const OutputEventList&) = delete;

  bool accept = true;
  // Each accepted event's bytes (header included, as long as its size says).
  std::vector<std::vector<uint8_t>> events;
  // The bytes a SysEx event pointed at, copied during try_push.
  std::vector<std::vector<uint8_t>> sysex_payloads;

  const clap_output_events_t* get() const { return &list_; }
  template <class Event>
  Event event_as(size_t index) const {
    Event e{};
    std::memcpy(&e, events.at(index).data(), std::min(sizeof(Event), events.at(index).size()));
    return e;
  }

 private:
  clap_output_events_t list_{};
};

// Audio ports of one block, with channel storage of the chosen width(s).
class AudioPorts {
 public:
  // One port per entry of `channels`; `with32`/`with64` choose the arrays offered.
  AudioPorts(std::vector<uint32_t> channels, uint32_t frames, bool with32, bool with64);
  AudioPorts(const AudioPorts&) = delete;
  AudioPorts& operator=(const AudioPorts&) = delete;

  clap_audio_buffer_t* buffers() { return buffers_.empty() ? nullptr : buffers_.data(); }
  uint32_t count() const { return static_cast<uint32_t>(buffers_.size()); }
  float* channel32(uint32_t port, uint32_t channel) { return ptr32_[port][channel]; }
  double* channel64(uint32_t port, uint32_t channel) { return ptr64_[port][channel]; }
  // Points a channel at another port's storage (for aliasing and in-place cases).
  void share32(uint32_t port, uint32_t channel, float* data) { ptr32_[port][channel] = data; }
  void share64(uint32_t port, uint32_t channel, double* data) { ptr64_[port][channel] = data; }

 private:
  std::vector<std::vector<float>> data32_;
  std::vector<std::vector<double>> data64_;
  std::vector<std::vector<float*>> ptr32_;
  std::vector<std::vector<double*>> ptr64_;
  std::vector<clap_audio_buffer_t> buffers_;
};

// A state stream out of the plug-in; `max_chunk` bounds what one write takes, and
// `fail_after` makes writes answer 0 once that many bytes were taken.
class MemoryOStream {
 public:
  MemoryOStream();
  std::vector<uint8_t> bytes;
  size_t max_chunk = std::numeric_limits<size_t>::max();
  size_t fail_after = std::numeric_limits<size_t>::max();
  std::vector<int64_t> write_results;
  const clap_ostream_t* get() const { return &stream_; }

 private:
  clap_ostream_t stream_{};
};

// A state stream into the plug-in; `fail_at` makes the read that would pass that offset
// answer -1.
class MemoryIStream {
 public:
  explicit MemoryIStream(std::vector<uint8_t> data);
  std::vector<uint8_t> data;
  size_t position = 0;
  size_t fail_at = std::numeric_limits<size_t>::max();
  int reads = 0;
  const clap_istream_t* get() const { return &stream_; }

 private:
  clap_istream_t stream_{};
};

}  // namespace clap_test_host
