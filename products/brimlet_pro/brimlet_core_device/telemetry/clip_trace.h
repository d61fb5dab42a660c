// The clip trace: cuts processing time into buckets of 1/120 s and remembers, per bucket
// and channel, the largest input that reached the clip curve and the curve in force, so the
// editor can draw how hard each moment was clipped. Audio thread only; allocates only at
// construction.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "parameters/clip_curve_settings.h"
#include "telemetry/clip_trace_entry.h"

namespace brimlet_core_device::telemetry {

// The clip curve of one sample, widened to 64-bit.
using TraceCurve = parameters::ClipCurveSettings<double>;

class ClipTrace {
 public:
  static constexpr double kBucketHz = 120.0;

  ClipTrace(std::size_t max_block, double sample_rate);

  // A new processing session: bucket indices count from here.
  void reset();
  // Before each segment of n samples.
  void begin_block(std::uint64_t n);
  // One sample at `position` in the segment, with |input| `magnitude`.
  void record(std::size_t channel, std::uint64_t position, const TraceCurve& curve,
              float magnitude);
  // Accepts the processor's clip-curve record of either sample width.
  template <class Settings>
  void record(std::size_t channel, std::uint64_t position, const Settings& s, float magnitude) {
    record(channel, position,
           TraceCurve{static_cast<double>(s.knee_start), static_cast<double>(s.ceiling),
                      static_cast<double>(s.knee_width), static_cast<double>(s.knee_power),
                      static_cast<bool>(s.hard_clip)},
           magnitude);
  }
  // After each segment: moves the buckets the segment completed into `finished`.
  void fold_block();

  std::span<const ClipTraceEntry> finished(std::size_t channel) const { return finished_[channel]; }
  std::uint64_t bucket_len() const { return bucket_len_; }

 private:
  enum class Kind : std::uint8_t { kSoftKnee = 0, kHardClip = 1, kNone = 2 };
  struct BucketAccumulator {
    TraceCurve curve;
    Kind kind = Kind::kNone;
    float peak = 0.0f;
    bool has_data = false;
  };
  struct SampleCache {
    bool valid = false;
    std::uint64_t position = 0;
  };

  static ClipTraceEntry entry_for(std::uint64_t bucket, const BucketAccumulator& acc);

  std::array<SampleCache, 2> sample_cache_{};
  std::array<std::vector<BucketAccumulator>, 2> buckets_;
  std::array<std::vector<ClipTraceEntry>, 2> finished_;
  std::array<BucketAccumulator, 2> open_{};
  std::uint64_t bucket_len_;
  std::uint64_t clock_ = 0;
  std::uint64_t segment_len_ = 0;
  std::uint64_t first_bucket_ = 0;
  std::array<std::uint64_t, 2> open_bucket_{};
  std::array<std::uint64_t, 2> cached_bucket_{};
  std::size_t capacity_;
};

}  // namespace brimlet_core_device::telemetry
