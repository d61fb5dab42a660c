// The processor's two loudness meters, one on the plug-in's raw input and one on its
// metered output (after output gain and bypass, never a monitor signal), and the state that
// `TransportTracker` keeps to decide when their measurements start over.
// Audio thread only; allocates only at construction.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "loudness/loudness_meter.h"
#include "pelvar_transport/play_head.h"
#include "telemetry/atomic.h"

namespace brimlet_core_device::metering_stages {

class LoudnessStage {
 public:
  using Clock = std::chrono::steady_clock;

  LoudnessStage(std::size_t max_block, double sample_rate);

  // Once per stretch, after its samples: the input meter takes `input`, the output meter the
  // first `frames` samples written with `write_output`, with the same channel count.
  void process(std::span<const std::span<const float>> input, std::size_t frames);
  void process(std::span<const std::span<const double>> input, std::size_t frames);

  // One metered output sample of the current stretch.
  void write_output(std::size_t channel, std::size_t index, double value) {
    output_buffers_[channel][index] = value;
  }
  // The first samples of one channel of the current stretch at once.
  template <class S>
  void write_output_all(std::size_t channel, std::span<const S> values) {
    std::vector<double>& out = output_buffers_[channel];
    const std::size_t n = std::min(values.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(values[i]);
  }

  // Once per segment: the six readings and the reset generation they include.
  void publish(telemetry::AtomicTelemetry& telemetry) const;

  const loudness::LoudnessMeter& input_meter() const { return input_meter_; }
  const loudness::LoudnessMeter& output_meter() const { return output_meter_; }
  bool integrating() const { return integrating_; }

 private:
  friend class TransportTracker;

  template <class T>
  void process_impl(std::span<const std::span<const T>> input, std::size_t frames);
  void reset_integrated();
  void clear_block_accumulators();
  void clear_windows();

  std::optional<pelvar_transport::PlayHead> previous_play_head_;
  std::uint64_t previous_frames_ = 0;
  loudness::LoudnessMeter input_meter_;
  loudness::LoudnessMeter output_meter_;
  std::array<std::vector<double>, 2> output_buffers_;
  std::optional<Clock::time_point> last_time_;
  double sample_rate_;
  std::uint64_t reset_generation_ = 0;
  bool integrating_ = false;
};

}  // namespace brimlet_core_device::metering_stages
