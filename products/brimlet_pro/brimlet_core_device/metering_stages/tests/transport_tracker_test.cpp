#include "metering_stages/transport_tracker.h"

#include <gtest/gtest.h>

#include "metering_stages/continuity.h"
#include "stage_fixture.h"

namespace brimlet_core_device::metering_stages {
namespace {

using loudness::LoudnessState;
using test::playing_at;
using test::StageDriver;

LoudnessState momentary(const StageDriver& d) { return d.stage.input_meter().momentary().state; }
LoudnessState integrated(const StageDriver& d) {
  return d.stage.input_meter().integrated_reading().state;
}

TEST(TransportTracker, PlaybackStartRestartsTheIntegrationAndAnswersFalseOnce) {
  StageDriver d;
  auto stopped = playing_at(0.0, false);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(d.segment(&stopped));
  EXPECT_FALSE(d.stage.integrating());
  EXPECT_EQ(momentary(d), LoudnessState::kLufs);  // the windows run while stopped
  EXPECT_EQ(integrated(d), LoudnessState::kUnmeasured);

  auto head = playing_at(0.0);
  EXPECT_FALSE(d.segment(&head));
  EXPECT_TRUE(d.stage.integrating());
  StageDriver::advance(head, 0.01);
  d.play(head, 2.0);  // continuous: every later update answers true
  ASSERT_EQ(integrated(d), LoudnessState::kLufs);
  EXPECT_NEAR(d.stage.input_meter().integrated_reading().value, -20.0, 0.01);
  EXPECT_NEAR(d.stage.output_meter().integrated_reading().value, -20.0 + 20 * std::log10(2.0), 0.01);

  // Stop: the integration pauses and keeps its reading; a new start begins afresh.
  auto stop = head;
  stop.stopped = true;
  EXPECT_TRUE(d.segment(&stop));
  EXPECT_FALSE(d.stage.integrating());
  EXPECT_EQ(integrated(d), LoudnessState::kLufs);
  EXPECT_FALSE(d.segment(&head));
  EXPECT_EQ(integrated(d), LoudnessState::kUnmeasured);
}

TEST(TransportTracker, PositionChangesWhilePlaying) {
  struct Case {
    const char* name;
    double from, to;
    bool loop;
    LoudnessState momentary_after;
  };
  const Case cases[] = {
      {"relocation by 1 s restarts the windows", 3.0, 4.0, false, LoudnessState::kUnmeasured},
      {"a 4 ms slip counts as continuous", 3.0, 3.004, false, LoudnessState::kLufs},
      {"loop wrap keeps the windows", 4.0, 2.0, true, LoudnessState::kLufs},
      {"jump into the loop is not a wrap", 3.0, 2.5, true, LoudnessState::kUnmeasured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageDriver d;
    auto head = playing_at(c.from - 1.0);
    if (c.loop) {
      head.loop_inactive = false;
      head.loop_seconds = pelvar_transport::Range{2.0, 4.0};
      head.loop_beats = pelvar_transport::Range{4.0, 8.0};
    }
    d.play(head, 1.0);  // head now at c.from, last segment played from c.from - 0.01
    ASSERT_EQ(momentary(d), LoudnessState::kLufs);
    ASSERT_EQ(integrated(d), LoudnessState::kLufs);
    auto moved = head;
    StageDriver::advance(moved, c.to - c.from);
    EXPECT_TRUE(d.segment(&moved));
    EXPECT_EQ(momentary(d), c.momentary_after);
    EXPECT_EQ(integrated(d), LoudnessState::kLufs);  // the gated histogram stays
    EXPECT_TRUE(d.stage.integrating());
  }
}

TEST(TransportTracker, PauseOfTwoSecondsIsAJumpWhenTheTransportMovedOnAndAGapOtherwise) {
  for (bool consistent : {true, false}) {
    SCOPED_TRACE(consistent ? "transport moved on" : "transport stood still");
    StageDriver d;
    auto head = playing_at(10.0);
    d.play(head, 1.0);
    d.now += std::chrono::seconds(2);
    if (consistent) StageDriver::advance(head, 2.0);
    const bool verdict = d.segment(&head);
    EXPECT_EQ(verdict, consistent);
    EXPECT_EQ(momentary(d), LoudnessState::kUnmeasured);  // windows restart either way
    EXPECT_EQ(integrated(d), consistent ? LoudnessState::kLufs : LoudnessState::kUnmeasured);
  }
}

TEST(TransportTracker, OfflineRenderingNeverSeesAGap) {
  StageDriver d;
  auto head = playing_at(0.0);
  EXPECT_FALSE(d.segment(&head, /*realtime=*/false));
  StageDriver::advance(head, 0.01);
  for (int i = 0; i < 100; ++i) {
    d.now += std::chrono::seconds(5);  // wall time means nothing to a bounce
    EXPECT_TRUE(d.segment(&head, false));
    StageDriver::advance(head, 0.01);
  }
  EXPECT_EQ(momentary(d), LoudnessState::kLufs);
  EXPECT_EQ(integrated(d), LoudnessState::kLufs);
}

TEST(TransportTracker, WithoutTransportItIntegratesFromTheFirstBlockUntilAResetRequest) {
  StageDriver d;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(d.segment(nullptr));
  EXPECT_TRUE(d.stage.integrating());
  ASSERT_EQ(integrated(d), LoudnessState::kLufs);
  d.now += std::chrono::seconds(3);  // without a play head a pause is no gap
  EXPECT_TRUE(d.segment(nullptr));
  EXPECT_EQ(integrated(d), LoudnessState::kLufs);

  d.reset_counter = 1;
  EXPECT_TRUE(d.segment(nullptr));
  EXPECT_EQ(integrated(d), LoudnessState::kUnmeasured);
  EXPECT_EQ(momentary(d), LoudnessState::kLufs);
}

TEST(CheckContinuity, FallsBackToBeatsAndGivesUnknownWithoutPositions) {
  pelvar_transport::PlayHead previous = playing_at(0.0);
  previous.second_position.reset();
  pelvar_transport::PlayHead current = previous;
  current.beat_position = 2.0;  // one second at 120 bpm
  EXPECT_EQ(check_continuity(previous, 48000, current, 48000.0, 0.005), Continuity::kContinuous);
  current.beat_position = 2.1;
  EXPECT_EQ(check_continuity(previous, 48000, current, 48000.0, 0.005), Continuity::kJump);
  current.tempo.reset();
  EXPECT_EQ(check_continuity(previous, 48000, current, 48000.0, 0.005), Continuity::kUnknown);
}

}  // namespace
}  // namespace brimlet_core_device::metering_stages
