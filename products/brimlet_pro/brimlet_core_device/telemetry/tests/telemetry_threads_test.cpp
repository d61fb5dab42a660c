// One audio-thread writer and one request-thread reader: every held peak and every
// clip-trace bucket must reach exactly one frame. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <semaphore>
#include <thread>
#include <vector>

#include "meters_fixture.h"
#include "telemetry/atomic.h"

namespace brimlet_core_device::telemetry {
namespace {

TEST(TelemetryThreads, EveryPeakAndEveryBucketLandsInExactlyOneFrame) {
  constexpr std::uint64_t kSegments = 3000;
  constexpr std::uint64_t kBucket = 400;  // at 48 kHz: one bucket per segment
  AtomicTelemetry telemetry(1);
  telemetry.begin_session(48000.0);
  // The writer may run ahead of the reader by fewer buckets than a read hands over, so a
  // lost bucket can only be the telemetry's fault.
  std::counting_semaphore<1024> room(500);
  std::atomic<bool> done{false};
  std::latch start(2);

  std::thread writer([&] {
    BlockMeters meters(kBucket, 48000.0);
    start.arrive_and_wait();
    for (std::uint64_t s = 0; s < kSegments; ++s) {
      room.acquire();
      // Rising peaks: a peak that reached two frames would show up as a repeated value.
      const float peak = 1e-3f * static_cast<float>(s + 1) / static_cast<float>(kSegments) * 900.0f;
      test::fill_segment(meters, kBucket, peak);
      meters.gain_reduction_db = {static_cast<float>(s + 1), static_cast<float>(s + 1)};
      meters.trace.record(0, 0, TraceCurve{}, peak);
      meters.trace.record(1, kBucket - 1, TraceCurve{}, peak);
      meters.trace.fold_block();
      telemetry.publish_block(meters);
    }
    done.store(true);
  });

  std::vector<std::uint64_t> buckets_l, buckets_r;
  std::vector<float> peaks, reductions;
  start.arrive_and_wait();
  std::optional<std::uint64_t> after;
  bool finished = false;
  while (!finished) {
    finished = done.load();  // one more poll after the writer's last publish
    const auto snap = telemetry.snapshot(after);
    if (!snap.frame) continue;
    after = snap.frame->seq;
    for (const auto& e : snap.frame->clip_trace.channels[0]) buckets_l.push_back(e.bucket_index);
    for (const auto& e : snap.frame->clip_trace.channels[1]) buckets_r.push_back(e.bucket_index);
    room.release(static_cast<std::ptrdiff_t>(snap.frame->clip_trace.channels[0].size()));
    if (snap.frame->input.peak_db > -120.0f) peaks.push_back(snap.frame->input.peak_db);
    // Per channel: each channel cell is raised and taken on its own.
    const float reduction = snap.frame->gain_reduction.channels[1].db;
    if (reduction > 0.0f) reductions.push_back(reduction);
  }
  writer.join();

  ASSERT_EQ(buckets_l.size(), kSegments);
  ASSERT_EQ(buckets_r, buckets_l);
  for (std::uint64_t k = 0; k < kSegments; ++k) ASSERT_EQ(buckets_l[k], k);
  ASSERT_FALSE(peaks.empty());
  for (std::size_t i = 1; i < peaks.size(); ++i) ASSERT_LT(peaks[i - 1], peaks[i]);
  EXPECT_NEAR(peaks.back(), 20.0f * std::log10(0.9f), 1e-4);
  for (std::size_t i = 1; i < reductions.size(); ++i) ASSERT_LT(reductions[i - 1], reductions[i]);
  EXPECT_EQ(reductions.back(), static_cast<float>(kSegments));
}

}  // namespace
}  // namespace brimlet_core_device::telemetry
