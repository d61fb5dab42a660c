/*
 * Checks the two stages of transport handling: play_head turns a host's raw HostTransport into a
 * PlayHead whose unusable values are absent, and time_at and advanced carry a PlayHead forward by
 * a number of frames at a sample rate. The conversion tests start from one transport in which
 * everything is usable and change one thing, so a missing value can be traced to that change. The
 * movement tests skip the conversion and build a PlayHead directly, with numbers that can be
 * worked out by hand.
 */
#include "pelvar_transport/play_head.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace pelvar_transport {
namespace {

using namespace transport_flags;

// NaN makes every ordered comparison false, so a check such as `tempo <= 0` alone would let it
// through; that is why it gets cases apart from zero and infinity.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A transport in which every value is usable.
HostTransport full_transport() {
  HostTransport t;
  t.flags = kHasTempo | kHasBeatsTimeline | kHasSecondsTimeline | kHasTimeSignature |
            kIsPlaying | kIsRecording | kIsLoopActive | kIsWithinPreRoll;
  // The values agree with each other: at 120 BPM two beats pass per second, so 8.25 s is beat 16.5
  // and the 2 to 6 s loop is beats 4 to 12. In 4/4, bar 4 counted from zero starts at beat 16.
  t.song_pos_beats = 16.5;
  t.song_pos_seconds = 8.25;
  t.tempo = 120.0;
  t.tempo_increment = 0.0;
  t.loop_start_beats = 4.0;
  t.loop_end_beats = 12.0;
  t.loop_start_seconds = 2.0;
  t.loop_end_seconds = 6.0;
  t.bar_start = 16.0;
  t.bar_number = 4;
  t.time_signature_numerator = 4;
  t.time_signature_denominator = 4;
  return t;
}

TEST(PlayHead, NoTransportGivesNoPlayHead) {
  EXPECT_FALSE(play_head(nullptr, true).has_value());
}

// Only the flags are cleared and the numbers stay usable, so it is the flags that make values
// absent. Unlike a null transport, this still yields a PlayHead, with its state fields at rest.
TEST(PlayHead, FlagsWithoutValuesGiveAnEmptyStoppedPlayHead) {
  HostTransport t = full_transport();
  t.flags = 0;
  const auto head = play_head(&t, true);
  ASSERT_TRUE(head.has_value());
  EXPECT_FALSE(head->beat_position || head->second_position || head->tempo ||
               head->loop_beats || head->loop_seconds || head->bar || head->time_signature);
  // PlayHead stores these states negated with respect to the host's flags, so a clear flag reads
  // as true here.
  EXPECT_TRUE(head->loop_inactive && head->stopped && head->not_recording &&
              head->outside_pre_roll);
}

TEST(PlayHead, AllFlagsWithUsableValuesGiveEverything) {
  const HostTransport t = full_transport();
  const auto head = play_head(&t, true);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->beat_position, 16.5);
  EXPECT_EQ(head->second_position, 8.25);
  EXPECT_EQ(head->tempo, 120.0);
  EXPECT_EQ(head->loop_beats, (Range{4.0, 12.0}));
  EXPECT_EQ(head->loop_seconds, (Range{2.0, 6.0}));
  EXPECT_EQ(head->bar, (Bar{16.0, 4}));
  EXPECT_EQ(head->time_signature, (TimeSignature{4, 4}));
  EXPECT_FALSE(head->loop_inactive || head->stopped || head->not_recording ||
               head->outside_pre_roll);
}

// One way to make a single input unusable, paired with a predicate that must then answer false.
struct UnusableCase {
  const char* name;
  std::function<void(HostTransport&)> spoil;
  std::function<bool(const PlayHead&)> still_present;  // the value that must now be absent
  // Found by googletest through argument-dependent lookup, so a failing case prints its name and
  // not the raw bytes of the struct.
  friend void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }
};

class UnusableValue : public testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableValue, IsAbsentAndLeavesTheRest) {
  HostTransport t = full_transport();
  GetParam().spoil(t);
  const auto head = play_head(&t, true);
  // One bad value must not cost the caller the whole PlayHead; this also guards the dereference
  // below.
  ASSERT_TRUE(head.has_value());
  EXPECT_FALSE(GetParam().still_present(*head));
}

const auto tempo = [](const PlayHead& h) { return h.tempo.has_value(); };
const auto loop_beats = [](const PlayHead& h) { return h.loop_beats.has_value(); };
const auto loop_seconds = [](const PlayHead& h) { return h.loop_seconds.has_value(); };
const auto signature = [](const PlayHead& h) { return h.time_signature.has_value(); };

// A range must have its end strictly after its start: an end equal to the start (4.0) and one
// before it (1.0 against 2.0) both drop the loop. A NaN increment drops the tempo too, and
// clearing the beats timeline must remove both the bar and the beat loop, as its predicate is true
// if either remains.
INSTANTIATE_TEST_SUITE_P(
    PlayHead, UnusableValue,
    testing::Values(
        UnusableCase{"ZeroTempo", [](HostTransport& t) { t.tempo = 0.0; }, tempo},
        UnusableCase{"NegativeTempo", [](HostTransport& t) { t.tempo = -120.0; }, tempo},
        UnusableCase{"InfiniteTempo", [](HostTransport& t) { t.tempo = kInf; }, tempo},
        UnusableCase{"NaNTempo", [](HostTransport& t) { t.tempo = kNaN; }, tempo},
        UnusableCase{"NaNTempoIncrement", [](HostTransport& t) { t.tempo_increment = kNaN; },
                     tempo},
        UnusableCase{"TempoFlagClear", [](HostTransport& t) { t.flags &= ~kHasTempo; }, tempo},
        UnusableCase{"NaNBeats", [](HostTransport& t) { t.song_pos_beats = kNaN; },
                     [](const PlayHead& h) { return h.beat_position.has_value(); }},
        UnusableCase{"InfiniteSeconds", [](HostTransport& t) { t.song_pos_seconds = -kInf; },
                     [](const PlayHead& h) { return h.second_position.has_value(); }},
        UnusableCase{"LoopEndEqualsStart",
                     [](HostTransport& t) { t.loop_end_beats = t.loop_start_beats; },
                     loop_beats},
        UnusableCase{"LoopEndBeforeStart", [](HostTransport& t) { t.loop_end_seconds = 1.0; },
                     loop_seconds},
        UnusableCase{"SecondsTimelineClear",
                     [](HostTransport& t) { t.flags &= ~kHasSecondsTimeline; }, loop_seconds},
        UnusableCase{"BeatsTimelineClearDropsBar",
                     [](HostTransport& t) { t.flags &= ~kHasBeatsTimeline; },
                     [](const PlayHead& h) { return h.bar.has_value() || h.loop_beats; }},
        UnusableCase{"NaNBarStart", [](HostTransport& t) { t.bar_start = kNaN; },
                     [](const PlayHead& h) { return h.bar.has_value(); }},
        UnusableCase{"ZeroDenominator",
                     [](HostTransport& t) { t.time_signature_denominator = 0; }, signature},
        UnusableCase{"ZeroNumerator", [](HostTransport& t) { t.time_signature_numerator = 0; },
                     signature}),
    [](const testing::TestParamInfo<UnusableCase>& info) { return info.param.name; });

TEST(PlayHead, UnusableBarNumberKeepsTheBarStart) {
  const HostTransport t = full_transport();
  // The second argument says whether the bar number can be used; with false the number 4 in the
  // transport is ignored, while the bar start survives.
  const auto head = play_head(&t, false);
  ASSERT_TRUE(head && head->bar);
  EXPECT_EQ(head->bar->start, 16.0);
  EXPECT_FALSE(head->bar->number.has_value());
}

PlayHead playing_at(double beat, double seconds, double tempo, double increment) {
  PlayHead h;
  h.beat_position = beat;
  h.second_position = seconds;
  h.tempo = tempo;
  h.tempo_increment = increment;
  h.stopped = false;
  return h;
}

TEST(TimeAt, MovesOnlyWhilePlayingAndForSomeFrames) {
  const PlayHead playing = playing_at(3.0, 1.5, 120.0, 0.0);
  PlayHead stopped = playing;
  stopped.stopped = true;

  // Either condition alone is enough to stop movement: zero frames while playing, or half a second
  // of frames while stopped. The comparisons are exact because the positions must come back
  // unchanged.
  for (const auto& [head, frames] : {std::pair{playing, std::size_t{0}},
                                     std::pair{stopped, std::size_t{24000}}}) {
    const Positions at = time_at(head, frames, 48000.0);
    EXPECT_EQ(at.beats, 3.0);
    EXPECT_EQ(at.seconds, 1.5);
  }

  // 24000 frames at 48 kHz are 0.5 s, which is one beat at 120 BPM: 3 becomes 4 and 1.5 s becomes
  // 2 s.
  const Positions at = time_at(playing, 24000, 48000.0);
  EXPECT_DOUBLE_EQ(*at.beats, 4.0);
  EXPECT_DOUBLE_EQ(*at.seconds, 2.0);
}

TEST(TimeAt, WithoutTempoThePlayingBeatPositionIsUnknown) {
  PlayHead head = playing_at(3.0, 1.5, 120.0, 0.0);
  head.tempo.reset();
  // Seconds need only the sample rate (480 / 48000 = 0.01 s), but beats need a tempo, and the old
  // beat 3.0 would be wrong while playing, so it is absent.
  const Positions at = time_at(head, 480, 48000.0);
  EXPECT_FALSE(at.beats.has_value());
  EXPECT_DOUBLE_EQ(*at.seconds, 1.51);
}

TEST(Advanced, OneBeatAt120BpmMovesTheBarToTheOneHoldingIt) {
  PlayHead head = playing_at(16.5, 8.0, 120.0, 0.0);
  head.bar = Bar{8.0, 2};
  head.time_signature = TimeSignature{4, 4};

  const PlayHead next = advanced(head, 24000, 48000.0);
  EXPECT_DOUBLE_EQ(*next.beat_position, 17.5);
  EXPECT_DOUBLE_EQ(*next.second_position, 8.5);
  EXPECT_EQ(next.tempo, 120.0);
  // A 4/4 bar lasts 4 beats. Beat 17.5 is 9.5 beats past the bar start 8, so two whole bars are
  // stepped over at once: the start becomes 16 and the number 2 + 2 = 4.
  EXPECT_EQ(next.bar, (Bar{16.0, 4}));
  EXPECT_EQ(next.time_signature, head.time_signature);
  EXPECT_EQ(next.stopped, false);
}

TEST(Advanced, TempoRampsByItsIncrement) {
  const PlayHead head = playing_at(0.0, 0.0, 120.0, 0.001);
  const PlayHead next = advanced(head, 1000, 48000.0);
  // The increment applies per frame, so frame k runs at 120 + 0.001k and the tempos of frames 0 to
  // 999 sum to 120000 + 499.5. Dividing by 60 * 48000 gives beats. The comparison is exact, so
  // even a change in rounding shows up here.
  EXPECT_EQ(*next.beat_position,
            (999 * 0.001 * 1000 * 0.5 + 120.0 * 1000) / (60 * 48000.0));
  EXPECT_DOUBLE_EQ(*next.tempo, 121.0);
}

TEST(Advanced, StoppedKeepsPositionsButStillAlignsTheBar) {
  PlayHead head = playing_at(17.5, 8.0, 120.0, 0.5);
  head.stopped = true;
  head.bar = Bar{8.0, std::nullopt};
  head.time_signature = TimeSignature{6, 8};  // three beats per bar

  // 6/8 gives 6 * 4 / 8 = 3 beats per bar; 17.5 is 9.5 past 8, so three bars fit and the start
  // becomes 17. The unknown number stays unknown, and the increment of 0.5 leaves the tempo alone
  // while stopped.
  const PlayHead next = advanced(head, 24000, 48000.0);
  EXPECT_EQ(next.beat_position, 17.5);
  EXPECT_EQ(next.second_position, 8.0);
  EXPECT_EQ(next.tempo, 120.0);
  EXPECT_EQ(next.bar, (Bar{17.0, std::nullopt}));
}

TEST(Advanced, BarNumberSaturates) {
  // 4.0e12 beats are 1e12 bars of 4/4, far outside int32_t, so the bar number must clamp instead
  // of wrapping. Zero frames still realign the bar.
  PlayHead head = playing_at(4.0e12, 0.0, 120.0, 0.0);
  head.bar = Bar{0.0, std::numeric_limits<int32_t>::max() - 1};
  head.time_signature = TimeSignature{4, 4};
  EXPECT_EQ(advanced(head, 0, 48000.0).bar->number, std::numeric_limits<int32_t>::max());

  // The same distance before the bar start counts bars backwards and must clamp at the lower
  // limit.
  head.beat_position = -4.0e12;
  head.bar->number = -5;
  EXPECT_EQ(advanced(head, 0, 48000.0).bar->number, std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace pelvar_transport
