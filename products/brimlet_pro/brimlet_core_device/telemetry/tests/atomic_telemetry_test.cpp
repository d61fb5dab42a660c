/*
 * Tests the way from published meters to polled frames: peaks, flags, RMS, loudness, sessions,
 * clip trace and the history that several pages share. Most tests fill the meters with a segment,
 * publish it and take a snapshot with the sequence number of the last frame they saw. The last
 * test instead counts allocations made by the writer's calls.
 */
#include "telemetry/atomic.h"

#include <gtest/gtest.h>

#include <cmath>

#include "meters_fixture.h"
#include "test_support/alloc_counter.h"

namespace brimlet_core_device::telemetry {
namespace {

using loudness::LoudnessState;
using test::fill_segment;
using test::from_db;

// Collection is on from the start, unlike in the default-constructed object of the first test, and
// a 48 kHz session is open, so a test can publish at once.
class AtomicTelemetryTest : public testing::Test {
 protected:
  AtomicTelemetryTest() : telemetry(1), meters(4096, 48000.0) { telemetry.begin_session(48000.0); }

  void publish(float peak, bool mono = false, std::uint64_t n = 480) {
    fill_segment(meters, n, peak, mono);
    telemetry.publish_block(meters);
  }
  // Acts as a single page: it remembers the sequence number, so the next poll covers only later
  // frames. A poll with nothing new fails the test, so use snapshot directly where no frame is
  // expected.
  TelemetryFrame poll() {
    auto snap = telemetry.snapshot(last_seq);
    EXPECT_TRUE(snap.visible);
    EXPECT_TRUE(snap.frame.has_value());
    if (!snap.frame) return {};
    last_seq = snap.frame->seq;
    return *snap.frame;
  }

  AtomicTelemetry telemetry;
  BlockMeters meters;
  std::optional<std::uint64_t> last_seq;
};

TEST_F(AtomicTelemetryTest, CollectionOffAnswersNotVisibleWithoutAFrame) {
  AtomicTelemetry off;
  // The answer must be the same for a first request and for any known sequence number, even one
  // that was never issued.
  for (std::optional<std::uint64_t> after : {std::optional<std::uint64_t>{}, {0}, {1}, {99}}) {
    const auto snap = off.snapshot(after);
    EXPECT_FALSE(snap.visible);
    EXPECT_FALSE(snap.frame);
  }
  off.set_collection(true);
  EXPECT_EQ(off.collection_word(), 1u);
  off.set_collection(true);  // already on: no new word
  EXPECT_EQ(off.collection_word(), 1u);
  off.set_collection(false);
  off.set_collection(true);
  // The word goes up by one with each real change: 1 for on, 2 for off, 3 for on again.
  EXPECT_EQ(off.collection_word(), 3u);
  EXPECT_TRUE(off.snapshot(std::nullopt).visible);
}

TEST_F(AtomicTelemetryTest, OverFlagsNeedMoreThanFullScaleAndClearOnPoll) {
  // Exactly 1.0 is 0 dBFS and not yet over. The next segment, at 1.0001, is only about 0.0009 dB
  // above it and must set the flags.
  publish(1.0f);
  auto f = poll();
  EXPECT_FALSE(f.input.over_dbfs);
  EXPECT_FALSE(f.output.channels[0].over_dbfs);
  EXPECT_FALSE(f.output.over_true_peak);

  publish(1.0001f);
  f = poll();
  EXPECT_TRUE(f.input.over_dbfs);
  EXPECT_TRUE(f.output.over_dbfs);
  EXPECT_TRUE(f.output.over_true_peak);
  EXPECT_TRUE(f.output.channels[1].over_true_peak);
  EXPECT_TRUE(f.clip_output.over_dbfs);

  // A quieter segment after the poll shows that the flags were not carried into the next answer.
  publish(0.5f);
  f = poll();
  EXPECT_FALSE(f.input.over_dbfs);
  EXPECT_FALSE(f.output.over_true_peak);
}

TEST_F(AtomicTelemetryTest, PeaksAreHeldBetweenPollsAndMaximaUntilReset) {
  publish(from_db(-6.0));
  publish(from_db(-12.0));
  // Both segments fall into one poll, so the earlier but louder -6 dB is the held peak.
  auto f = poll();
  EXPECT_NEAR(f.input.peak_db, -6.0f, 1e-4);
  EXPECT_NEAR(f.output.channels[1].true_peak_db, -6.0f, 1e-4);
  EXPECT_NEAR(f.output.true_peak_db, -6.0f, 1e-4);
  EXPECT_NEAR(f.curve_marker.input_peak_db, -12.0f, 1e-4);  // the last segment, not held
  EXPECT_EQ(f.input.true_peak_db, -120.0f);                 // true peaks are output-only

  // Silence brings the held peaks down to the -120 dB floor, while the maxima stay at -6 dB until
  // the reset below.
  publish(0.0f);
  f = poll();
  EXPECT_EQ(f.input.peak_db, -120.0f);
  EXPECT_EQ(f.output.channels[0].true_peak_db, -120.0f);
  EXPECT_NEAR(f.input.max_peak_db, -6.0f, 1e-4);
  EXPECT_NEAR(f.output.max_true_peak_db, -6.0f, 1e-4);

  telemetry.reset_meters();
  // Nothing was published since the last poll, so the reset itself has to produce a new frame.
  f = poll();
  EXPECT_EQ(f.input.max_peak_db, -120.0f);
  EXPECT_EQ(f.clip_output.channels[0].max_peak_db, -120.0f);
  EXPECT_EQ(f.output.max_true_peak_db, -120.0f);
  EXPECT_EQ(f.gain_reduction.max_db, 0.0f);
  // The history starts after the reset: a page from before it gets only the new frame.
  const auto fresh = telemetry.snapshot(std::optional<std::uint64_t>{0});
  ASSERT_TRUE(fresh.frame);
  EXPECT_EQ(fresh.frame->seq, f.seq);
  EXPECT_EQ(fresh.frame->input.peak_db, -120.0f);
}

TEST_F(AtomicTelemetryTest, RmsIsSmoothedWithA100msTimeConstant) {
  // 100 ms of a steady level from silence: the power covers 1 - 1/e of the way.
  publish(0.5f, false, 4800);
  auto f = poll();
  // The mean square of a steady 0.5 is 0.25. Of that, 1 - 1/e = 0.632 is reached, giving 0.158 or
  // about -8.01 dB.
  const double expected = 10.0 * std::log10((1.0 - std::exp(-1.0)) * 0.25);
  EXPECT_NEAR(f.input.rms_db, expected, 1e-3);
  EXPECT_NEAR(f.output.channels[1].rms_db, expected, 1e-3);
  EXPECT_NEAR(f.input.max_rms_db, expected, 1e-3);
  // Another 10 seconds are 100 time constants, after which the level has settled at 20 *
  // log10(0.5), about -6.02 dB.
  for (int i = 0; i < 100; ++i) publish(0.5f, false, 4800);
  EXPECT_NEAR(poll().input.rms_db, 20.0 * std::log10(0.5), 1e-3);
}

TEST_F(AtomicTelemetryTest, MonoStreamShowsChannelLOnBothSides) {
  fill_segment(meters, 400, 0.5f, /*mono=*/true);
  // The second channel holds zeros here, so the 3.0 and 2 expected there below can only come from
  // the first channel.
  meters.gain_reduction_db = {3.0f, 0.0f};
  meters.clip_activity = {2, 0};
  meters.trace.record(0, 0, TraceCurve{0.25, 0.25, 0.0, 1.0, true}, 0.5f);
  // fold_block holds back a bucket that the segment does not finish. The single entry expected
  // below needs the 400 samples to reach the end of the first bucket.
  meters.trace.fold_block();
  telemetry.publish_block(meters);

  const auto f = poll();
  for (const LevelTelemetry* level : {&f.input, &f.output, &f.clip_output}) {
    EXPECT_EQ(level->channels[0].peak_db, level->channels[1].peak_db);
    EXPECT_EQ(level->channels[0].rms_db, level->channels[1].rms_db);
  }
  EXPECT_EQ(f.output.channels[1].true_peak_db, f.output.channels[0].true_peak_db);
  EXPECT_EQ(f.gain_reduction.channels[1].db, 3.0f);
  EXPECT_EQ(f.clip_activity[1], 2);
  ASSERT_EQ(f.clip_trace.channels[1].size(), 1u);
  EXPECT_EQ(f.clip_trace.channels[1][0], f.clip_trace.channels[0][0]);
}

// Visible without a frame means nothing new, which a page can tell apart from collection being
// off, where visible is false.
TEST_F(AtomicTelemetryTest, PollWithoutNewDataBuildsNoFrame) {
  publish(0.5f);
  const auto f = poll();
  const auto again = telemetry.snapshot(f.seq);
  EXPECT_TRUE(again.visible);
  EXPECT_FALSE(again.frame);
}

TEST_F(AtomicTelemetryTest, TwoPagesEachGetEverythingSinceTheirOwnLastFrame) {
  // The session start already provides a frame, whose number serves as the common starting point
  // of both pages.
  const auto base = telemetry.snapshot(std::nullopt).frame->seq;
  publish(from_db(-3.0));
  const auto a1 = telemetry.snapshot(base).frame;  // page A polls
  ASSERT_TRUE(a1);
  publish(from_db(-20.0));
  // Page A's poll must not use up the -3 dB peak: B still asks from the older number and gets the
  // larger of both segments, while A gets only the -20 dB one.
  const auto b = telemetry.snapshot(base).frame;  // page B polls late
  const auto a2 = telemetry.snapshot(a1->seq).frame;
  ASSERT_TRUE(b && a2);
  EXPECT_NEAR(b->input.peak_db, -3.0f, 1e-4);
  EXPECT_NEAR(a2->input.peak_db, -20.0f, 1e-4);
}

TEST_F(AtomicTelemetryTest, LoudnessRestartShowsUnmeasuredUntilTheAudioThreadCatchesUp) {
  using loudness::LoudnessReading;
  LoudnessTelemetry readings;
  readings.input = {LoudnessReading::lufs(-20.0f), LoudnessReading::lufs(-21.0f),
                    LoudnessReading::lufs(-22.0f)};
  readings.output = {LoudnessReading::silent(), LoudnessReading::unmeasured(),
                     LoudnessReading::no_gated_audio()};
  // The second argument tells which reset the readings belong to; no reset has been requested yet,
  // so 0 is current.
  telemetry.publish_loudness_readings(readings, 0);
  EXPECT_EQ(poll().loudness, readings);

  // The request alone must hide the integrated values, before new readings arrive. Momentary
  // values stay visible.
  telemetry.request_loudness_reset();
  auto f = poll();
  EXPECT_EQ(f.loudness.input.integrated.state, LoudnessState::kUnmeasured);
  EXPECT_EQ(f.loudness.output.integrated.state, LoudnessState::kUnmeasured);
  EXPECT_EQ(f.loudness.input.momentary, readings.input.momentary);

  readings.input.integrated = LoudnessReading::lufs(-30.0f);
  // Readings that carry the current reset counter make the integrated value visible again.
  telemetry.publish_loudness_readings(readings, telemetry.loudness_reset_counter());
  telemetry.publish_block(meters);
  EXPECT_EQ(poll().loudness.input.integrated, LoudnessReading::lufs(-30.0f));
}

TEST_F(AtomicTelemetryTest, SessionsAndStatesReachTheFrames) {
  publish(0.5f);
  auto f = poll();
  EXPECT_EQ(f.processing.state, "active");
  EXPECT_EQ(f.sample_rate, 48000.0);
  EXPECT_FALSE(f.monitor.loudness_match_db);
  const auto session = f.processing.session_id;

  meters.begin_block(480);
  // Must follow begin_block, which sets the state back to 1.
  meters.processing_state = 2;
  meters.curve = 0.25f;
  meters.ceiling_db = -1.0f;
  meters.clean_below_db = -6.0f;
  telemetry.publish_block(meters);
  telemetry.set_loudness_match_db(2.5);
  f = poll();
  EXPECT_EQ(f.processing.state, "bypassed");
  EXPECT_EQ(f.monitor.loudness_match_db, 2.5f);
  EXPECT_EQ(f.curve_params.curve, 0.25f);
  EXPECT_EQ(f.curve_params.ceiling_db, -1.0f);
  EXPECT_EQ(f.curve_params.clean_below_db, -6.0f);

  // Buckets of the old session that nobody read are dropped with it.
  meters.begin_block(400);
  meters.trace.record(0, 0, TraceCurve{}, 0.5f);
  meters.trace.fold_block();
  telemetry.publish_block(meters);
  // No poll comes between the publish and the end of the session, so the finished bucket is still
  // unread when the session changes.
  telemetry.end_session();
  f = poll();
  EXPECT_EQ(f.processing.state, "inactive");
  EXPECT_NE(f.processing.session_id, session);
  EXPECT_TRUE(f.clip_trace.channels[0].empty());
}

TEST_F(AtomicTelemetryTest, WriterPathDoesNotAllocate) {
  fill_segment(meters, 480, 0.7f);
  const LoudnessTelemetry readings;
  // Counting starts after the meters are filled, so allocations during set-up do not matter.
  // reset_meters is inside the scope as well and must not allocate either.
  test_support::AllocationScope scope;
  for (int i = 0; i < 100; ++i) {
    telemetry.publish_block(meters);
    telemetry.publish_loudness_readings(readings, 0);
    telemetry.set_loudness_match_db(1.0);
  }
  telemetry.reset_meters();
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace brimlet_core_device::telemetry
