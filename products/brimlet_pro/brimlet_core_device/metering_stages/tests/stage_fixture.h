// Drives a loudness stage the way the block driver does: a steady stereo 1 kHz sine in
// 480-frame segments (10 ms at 48 kHz), with a clock and a play head that advance with it.
#pragma once

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "metering_stages/loudness_stage.h"
#include "metering_stages/transport_tracker.h"

namespace brimlet_core_device::metering_stages::test {

constexpr double kRate = 48000.0;
constexpr std::size_t kSegment = 480;

class StageDriver {
 public:
  LoudnessStage stage{kSegment, kRate};
  LoudnessStage::Clock::time_point now{};
  std::uint64_t reset_counter = 0;
  double peak = 0.1;  // -20 LUFS in stereo

  // One segment: tracker update, then the audio. Answers the update's verdict.
  bool segment(const pelvar_transport::PlayHead* head, bool realtime = true) {
    const bool verdict = TransportTracker::update(
        stage, head, kSegment, reset_counter,
        realtime ? std::optional<LoudnessStage::Clock::time_point>(now) : std::nullopt);
    std::vector<double> samples(kSegment);
    for (std::size_t i = 0; i < kSegment; ++i) {
      samples[i] = peak * std::sin(2.0 * std::numbers::pi * 1000.0 * double(clock_ + i) / kRate);
      stage.write_output(0, i, 2.0 * samples[i]);
      stage.write_output(1, i, 2.0 * samples[i]);
    }
    const std::array<std::span<const double>, 2> in{std::span<const double>(samples),
                                                    std::span<const double>(samples)};
    stage.process(in, kSegment);
    clock_ += kSegment;
    now += std::chrono::microseconds(10000);
    return verdict;
  }

  // `seconds` of segments on a transport that plays on from `head`, moving it along.
  void play(pelvar_transport::PlayHead& head, double seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 100)); ++i) {
      segment(&head);
      advance(head, 0.01);
    }
  }

  static void advance(pelvar_transport::PlayHead& head, double seconds) {
    head.second_position = *head.second_position + seconds;
    head.beat_position = *head.beat_position + seconds * *head.tempo / 60.0;
  }

 private:
  std::uint64_t clock_ = 0;
};

inline pelvar_transport::PlayHead playing_at(double seconds, bool playing = true) {
  pelvar_transport::PlayHead h;
  h.second_position = seconds;
  h.tempo = 120.0;
  h.beat_position = seconds * 2.0;
  h.stopped = !playing;
  return h;
}

}  // namespace brimlet_core_device::metering_stages::test
