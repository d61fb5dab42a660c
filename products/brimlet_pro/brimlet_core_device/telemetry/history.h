// The recent telemetry frames, so that several pages polling at their own pace each get
// every peak and every clip-trace bucket since their own last frame. Bounded to 728 frames,
// none older than 6 s once there are two, and 728 trace entries per channel. Not
// thread-safe: `AtomicTelemetry` keeps it behind its lock on the request thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "telemetry/frame.h"

namespace brimlet_core_device::telemetry {

class TelemetryHistory {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxFrames = 728;
  static constexpr std::uint64_t kMaxTraceEntries = 728;
  static constexpr Clock::duration kMaxAge = std::chrono::seconds(6);

  void clear();
  void push(TelemetryFrame frame, Clock::time_point time);
  void prune(Clock::time_point now);
  // Every frame newer than `after_seq` merged into one; none when the page is up to date.
  std::optional<TelemetryFrame> frame_since(std::optional<std::uint64_t> after_seq) const;

  std::size_t size() const { return frames_.size(); }
  std::optional<std::uint64_t> newest_seq() const {
    if (frames_.empty()) return std::nullopt;
    return frames_.back().frame.seq;
  }

  // What the history was built under; `AtomicTelemetry::snapshot` keeps these.
  std::uint64_t collection_word = 0;
  std::uint64_t meter_reset_count = 0;

 private:
  struct Entry {
    Clock::time_point time;
    TelemetryFrame frame;
  };
  void drop_oldest();

  std::deque<Entry> frames_;
  std::array<std::uint64_t, 2> trace_lengths_{};
};

}  // namespace brimlet_core_device::telemetry
