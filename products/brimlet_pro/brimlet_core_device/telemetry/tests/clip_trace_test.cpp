#include "telemetry/clip_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "telemetry/block_meters.h"
#include "test_support/alloc_counter.h"

namespace brimlet_core_device::telemetry {
namespace {

const TraceCurve kHardClip{0.5, 0.5, 0.0, 1.0, true};
const TraceCurve kKnee{0.25, 0.5, 0.5, 2.0, false};  // knee from 0.25 to 0.75

double db(double x) { return 20.0 * std::log10(x); }

// Records one segment; `peak_at` gives the magnitude of each segment position.
template <class F>
std::vector<ClipTraceEntry> run_segment(ClipTrace& trace, std::size_t channel, std::uint64_t n,
                                        F peak_at, const TraceCurve& curve = kHardClip) {
  trace.begin_block(n);
  for (std::uint64_t p = 0; p < n; ++p) trace.record(channel, p, curve, peak_at(p));
  trace.fold_block();
  const auto done = trace.finished(channel);
  return {done.begin(), done.end()};
}

TEST(ClipTrace, BucketsSpanSegmentsAndCompleteWhenTheirLastSampleIsSeen) {
  ClipTrace trace(512, 48000.0);
  ASSERT_EQ(trace.bucket_len(), 400u);
  // Bucket 1 (samples 400..799) has its loudest sample in the first segment: the open
  // bucket must carry it across the segment end.
  auto first = run_segment(trace, 0, 512, [](std::uint64_t p) { return p == 450 ? 0.9f : 0.1f; });
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].bucket_index, 0u);
  EXPECT_NEAR(first[0].original_db, db(0.1), 1e-4);

  auto second = run_segment(trace, 0, 512, [](std::uint64_t) { return 0.2f; });
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].bucket_index, 1u);
  EXPECT_NEAR(second[0].original_db, db(0.9), 1e-4);
  EXPECT_EQ(second[0].activity, 2);

  // 1024 samples so far: bucket 2 (800..1199) is open; 176 more complete it.
  auto third = run_segment(trace, 0, 176, [](std::uint64_t) { return 0.3f; });
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].bucket_index, 2u);
  EXPECT_NEAR(third[0].original_db, db(0.3), 1e-4);
  EXPECT_TRUE(trace.finished(1).empty());  // nothing recorded on channel 1
}

TEST(ClipTrace, BucketWithoutRecordsYieldsNoEntry) {
  ClipTrace trace(512, 48000.0);
  trace.begin_block(400);
  trace.fold_block();  // bucket 0: nothing recorded (collection off, say)
  EXPECT_TRUE(trace.finished(0).empty());
  auto next = run_segment(trace, 0, 400, [](std::uint64_t) { return 0.6f; });
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].bucket_index, 1u);

  trace.reset();  // a new session counts from 0 again
  auto fresh = run_segment(trace, 0, 400, [](std::uint64_t) { return 0.6f; });
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].bucket_index, 0u);
}

TEST(ClipTrace, EntryDescribesHowTheCurveTreatedTheBucketPeak) {
  struct Case {
    const char* name;
    TraceCurve curve;
    float peak;
    std::uint8_t activity;
    double gain_reduction, hard_reduction, knee_limit;
  };
  const double knee_mid_out = 0.5 - (0.5 / 2.0) * std::pow(0.5, 2.0);  // t = 0.5
  const Case cases[] = {
      {"hard clip above the ceiling", kHardClip, 0.8f, 2, db(0.8 / 0.5), db(0.8 / 0.5), 0.0},
      {"hard clip below the ceiling", kHardClip, 0.4f, 0, 0.0, 0.0, 0.0},
      {"below the knee", kKnee, 0.2f, 0, 0.0, 0.0, db(0.75 / 0.5)},
      {"inside the knee", kKnee, 0.5f, 1, db(0.5 / knee_mid_out), 0.0, db(0.75 / 0.5)},
      {"beyond the knee", kKnee, 1.0f, 2, db(1.0 / 0.5), db(1.0 / 0.75), db(0.75 / 0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipTrace trace(512, 48000.0);
    auto done = run_segment(trace, 1, 400, [&](std::uint64_t) { return c.peak; }, c.curve);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].activity, c.activity);
    EXPECT_NEAR(done[0].gain_reduction_db, c.gain_reduction, 1e-4);
    EXPECT_NEAR(done[0].hard_gain_reduction_db, c.hard_reduction, 1e-4);
    EXPECT_NEAR(done[0].soft_gain_reduction_limit_db, c.knee_limit, 1e-4);
  }
}

TEST(ClipTrace, BucketLengthIsRoundedSampleRateOver120) {
  EXPECT_EQ(ClipTrace(512, 48000.0).bucket_len(), 400u);
  EXPECT_EQ(ClipTrace(512, 44100.0).bucket_len(), 368u);  // 367.5 rounds up
  EXPECT_EQ(ClipTrace(512, 60.0).bucket_len(), 1u);
}

TEST(ClipTrace, AcceptsTheProcessorsCurveRecords) {
  struct NarrowCurve {
    float knee_start, ceiling, knee_width, knee_power;
    bool hard_clip;
  };
  ClipTrace trace(512, 48000.0);
  trace.begin_block(400);
  trace.record(0, 0, NarrowCurve{0.5f, 0.5f, 0.0f, 1.0f, true}, 1.0f);
  trace.fold_block();
  ASSERT_EQ(trace.finished(0).size(), 1u);
  EXPECT_NEAR(trace.finished(0)[0].gain_reduction_db, db(2.0), 1e-4);
}

TEST(BlockMeters, SegmentsDoNotAllocate) {
  BlockMeters meters(2048, 44100.0);
  test_support::AllocationScope scope;
  for (int segment = 0; segment < 50; ++segment) {
    const std::uint64_t n = segment % 2 ? 2048 : 37;
    meters.begin_block(n);
    for (std::uint64_t p = 0; p < n; ++p)
      for (std::size_t c = 0; c < 2; ++c) meters.trace.record(c, p, kKnee, 0.6f);
    meters.trace.fold_block();
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace brimlet_core_device::telemetry
