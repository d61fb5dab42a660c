// The meter block that the editor's meters, loudness display, gain-reduction display and
// clip trace come from. One writer (the audio thread running the active processor; the
// main thread at activation and deactivation) publishes into it without locks or
// allocation; the telemetry request reads it on its own thread. Held peaks are raised by
// compare-and-swap and taken by exchange, so every peak lands in exactly one frame.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "base/poison_mutex.h"
#include "loudness/loudness_reading.h"
#include "telemetry/block_meters.h"
#include "telemetry/clip_activity_ring.h"
#include "telemetry/frame.h"
#include "telemetry/history.h"

namespace brimlet_core_device::telemetry {

// dB of a linear level with -120 as the floor; -120 stands for silence.
float level_db(float linear);

class AtomicTelemetry {
 public:
  explicit AtomicTelemetry(std::uint64_t collection_word = 0);
  AtomicTelemetry(const AtomicTelemetry&) = delete;
  AtomicTelemetry& operator=(const AtomicTelemetry&) = delete;

  // Writer side.
  void begin_session(double sample_rate);
  void end_session();
  // Once per processed segment, after the clip trace was folded.
  void publish_block(const BlockMeters& meters);
  // Once per segment; `generation` is the loudness-reset count the readings include.
  void publish_loudness_readings(const LoudnessTelemetry& readings, std::uint64_t generation);
  void set_loudness_match_db(std::optional<double> db);
  // Maxima back to -120 (playback start, or the editor's reset request).
  void reset_meters();

  // Request side.
  TelemetrySnapshot snapshot(std::optional<std::uint64_t> after_seq);
  void set_collection(bool on);
  void request_loudness_reset();

  // Plain reads for the processor.
  std::uint64_t collection_word() const { return collection_word_.load(std::memory_order_acquire); }
  std::uint64_t loudness_reset_counter() const {
    return loudness_reset_counter_.load(std::memory_order_acquire);
  }

 private:
  struct ChannelLevelCells {
    std::atomic<float> peak_db{-120.0f};
    std::atomic<float> rms_db{-120.0f};
    std::atomic<float> max_peak_db{-120.0f};
    std::atomic<float> max_rms_db{-120.0f};
    std::atomic<float> true_peak_db{-120.0f};
    std::atomic<float> max_true_peak_db{-120.0f};
    std::atomic<std::uint8_t> over_dbfs{0};
    std::atomic<std::uint8_t> over_true_peak{0};
  };
  struct OverallLevelCells {
    std::atomic<float> peak_db{-120.0f};
    std::atomic<float> rms_db{-120.0f};
    std::atomic<float> max_peak_db{-120.0f};
    std::atomic<float> max_rms_db{-120.0f};
  };
  struct LoudnessCells {
    std::array<std::atomic<std::uint64_t>, 6> readings{};  // input M, S, I, output M, S, I
    std::atomic<std::uint64_t> sequence{0};                // odd while a write is under way
    std::atomic<std::uint64_t> generation{0};
  };

  void drop_unread_trace();
  void read_loudness(LoudnessTelemetry& out, std::uint64_t& generation) const;
  TelemetryFrame build_frame(std::uint64_t seq);

  std::array<ClipActivityRing, 2> clip_rings_;
  std::atomic<std::uint64_t> collection_word_;
  std::atomic<std::uint64_t> change_counter_{1};
  base::PoisonMutex<TelemetryHistory> history_;
  std::atomic<double> sample_rate_{0.0};
  std::array<ChannelLevelCells, 2> input_channels_;
  std::array<ChannelLevelCells, 2> clip_output_channels_;
  std::array<ChannelLevelCells, 2> output_channels_;
  std::array<std::atomic<float>, 2> gain_reduction_db_{};
  std::array<std::atomic<float>, 2> max_gain_reduction_db_{};
  std::array<std::atomic<std::uint32_t>, 2> clip_activity_{};
  std::atomic<std::uint64_t> session_counter_{0};
  LoudnessCells loudness_;
  std::atomic<std::uint64_t> loudness_reset_counter_{0};
  std::atomic<std::uint64_t> meter_reset_counter_{0};
  OverallLevelCells input_overall_;
  OverallLevelCells output_overall_;
  std::atomic<float> output_true_peak_db_{-120.0f};
  std::atomic<float> output_max_true_peak_db_{-120.0f};
  std::atomic<float> curve_{0.5f};
  std::atomic<float> ceiling_db_{0.0f};
  std::atomic<float> clean_below_db_{-3.0f};
  std::atomic<float> input_peak_db_{-120.0f};
  std::atomic<float> loudness_match_db_;
  std::atomic<std::uint32_t> processing_state_{0};
  std::atomic<std::uint8_t> input_over_{0};
  std::atomic<std::uint8_t> output_over_{0};
  std::atomic<std::uint8_t> output_over_true_peak_{0};
};

}  // namespace brimlet_core_device::telemetry
