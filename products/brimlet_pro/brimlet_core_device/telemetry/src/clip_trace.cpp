/*
 * Groups samples into time buckets of fixed length and turns each finished bucket into one entry
 * with peak, gain reduction and activity. begin_block places a segment on a running sample clock,
 * record collects peaks per channel and bucket, and fold_block merges them into an open bucket
 * that can span several segments. The calls must come in this order for each segment, and the
 * finished entries last only until the next begin_block or reset.
 */
#include "telemetry/clip_trace.h"

#include "clip_curve/clip_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimlet_core_device::telemetry {
namespace {

std::uint64_t samples_per_bucket(double sample_rate) {
  const double r = std::round(sample_rate / ClipTrace::kBucketHz);
  // Written as a negation so that NaN also ends up here. The result is at least 1, which the
  // divisions by bucket_len_ rely on.
  if (!(r >= 1.0)) return 1;
  if (r >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

// A NaN peak is replaced by the next candidate, while a NaN candidate loses against a real peak
// because the comparison is false.
float raised(float peak, float candidate) {
  return (candidate > peak || peak != peak) ? candidate : peak;
}

double reduction_db(double from, double to) {
  return (from > 0.0 && to > 0.0) ? std::max(0.0, 20.0 * std::log10(from / to)) : 0.0;
}

}  // namespace

// The extra 3 covers partly filled buckets at the edges. If a bucket had 120 samples, a 240-sample
// segment starting at offset 119 would touch 3 buckets, not 2.
ClipTrace::ClipTrace(std::size_t max_block, double sample_rate)
    : bucket_len_(samples_per_bucket(sample_rate)),
      capacity_(max_block / samples_per_bucket(sample_rate) + 3) {
  for (std::size_t c = 0; c < 2; ++c) {
    buckets_[c].reserve(capacity_);
    finished_[c].reserve(capacity_);
  }
}

void ClipTrace::reset() {
  clock_ = segment_len_ = first_bucket_ = 0;
  for (std::size_t c = 0; c < 2; ++c) {
    buckets_[c].clear();
    finished_[c].clear();
    open_[c] = BucketAccumulator{};
    sample_cache_[c] = SampleCache{};
    open_bucket_[c] = 0;
    cached_bucket_[c] = 0;
  }
}

void ClipTrace::begin_block(std::uint64_t n) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The clock moves past the previous segment only now, so during record and fold_block it still
  // marks the start of the current one. It stops at the maximum instead of wrapping.
  clock_ = clock_ > max - segment_len_ ? max : clock_ + segment_len_;
  segment_len_ = n;
  first_bucket_ = clock_ / bucket_len_;
  const std::uint64_t end = clock_ > max - n ? max : clock_ + n;
  const std::uint64_t last = end == 0 ? 0 : (end - 1) / bucket_len_;
  // Capped at the room reserved at construction so that the audio thread never allocates,
  // even if a caller hands over a segment longer than promised.
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(last - first_bucket_ + 1, capacity_));
  for (std::size_t c = 0; c < 2; ++c) {
    finished_[c].clear();
    buckets_[c].assign(count, BucketAccumulator{});
    sample_cache_[c] = SampleCache{};
    cached_bucket_[c] = 0;
  }
}

void ClipTrace::record(std::size_t channel, std::uint64_t position, const TraceCurve& curve,
                       float magnitude) {
  if (channel >= 2) return;
  std::uint64_t b;
  if (sample_cache_[channel].valid && sample_cache_[channel].position == position) {
    b = cached_bucket_[channel];
  } else {
    // position counts from the segment start, and b from first_bucket_. With 400-sample buckets
    // and clock_ at 1000, position 250 gives (250 + 200) / 400 = 1, which is bucket 3 on the
    // clock.
    b = (position + clock_ % bucket_len_) / bucket_len_;
    sample_cache_[channel] = {true, position};
    cached_bucket_[channel] = b;
  }
  if (b >= buckets_[channel].size()) return;
  BucketAccumulator& acc = buckets_[channel][b];
  acc.peak = raised(acc.peak, magnitude);
  // The peak is the largest in the bucket but the curve is the last one recorded, so entry_for
  // applies the latest curve to the peak.
  acc.curve = curve;
  acc.kind = curve.hard_clip ? Kind::kHardClip : Kind::kSoftKnee;
  acc.has_data = true;
}

void ClipTrace::fold_block() {
  for (std::size_t c = 0; c < 2; ++c) {
    BucketAccumulator& open = open_[c];
    for (std::size_t i = 0; i < buckets_[c].size(); ++i) {
      const std::uint64_t k = first_bucket_ + i;
      // Moving on to a later bucket discards whatever the older open one still held.
      if (open_bucket_[c] < k) {
        open = BucketAccumulator{};
        open_bucket_[c] = k;
      }
      const BucketAccumulator& acc = buckets_[c][i];
      if (acc.has_data) {
        open.peak = raised(open.peak, acc.peak);
        if (acc.kind != Kind::kNone) {
          open.curve = acc.curve;
          open.kind = acc.kind;
        }
        open.has_data = true;
      }
      // A bucket that the segment did not reach the end of waits for the next segment.
      if (clock_ + segment_len_ < (k + 1) * bucket_len_) continue;
      if (open.has_data && finished_[c].size() < capacity_) finished_[c].push_back(entry_for(k, open));
      open = BucketAccumulator{};
      open_bucket_[c] = k + 1;
    }
  }
}

ClipTraceEntry ClipTrace::entry_for(std::uint64_t bucket, const BucketAccumulator& acc) {
  ClipTraceEntry e;
  e.bucket_index = bucket;
  const float peak = acc.peak;
  e.original_db = peak <= 1e-6f ? -120.0f : std::max(-120.0f, 20.0f * std::log10(peak));
  if (acc.kind == Kind::kNone) return e;

  const double p = static_cast<double>(peak);
  const double x = std::fabs(p);
  const TraceCurve& k = acc.curve;
  const bool hard = acc.kind == Kind::kHardClip;
  const double u = k.ceiling;
  const double end = k.full_clip_level();
  const double y = clip_curve::apply_clip_curve(k, x);
  const double gr = (p > 0.0 && y != 0.0) ? std::max(0.0, 20.0 * std::log10(p / y)) : 0.0;
  e.gain_reduction_db = static_cast<float>(gr);
  if (hard) {
    // The margin of 1e-5 absorbs rounding just below the ceiling: with a ceiling of 0.25, a peak
    // of 0.249995 still counts as 2.
    e.activity = p >= u - 1e-5 ? 2 : 0;
  } else {
    e.activity = p >= end - 1e-5 ? 2 : (p > k.knee_start ? 1 : 0);
  }
  // The hard part is the drop from the peak to the full clip level, capped at the total. A peak of
  // 1.0 over a level of 0.5 gives 6.02 dB, or 4 dB if the total is only 4.
  e.hard_gain_reduction_db = static_cast<float>(std::min(reduction_db(p, end), gr));
  e.soft_gain_reduction_limit_db = static_cast<float>(k.knee_reduction_db());
  return e;
}

}  // namespace brimlet_core_device::telemetry
