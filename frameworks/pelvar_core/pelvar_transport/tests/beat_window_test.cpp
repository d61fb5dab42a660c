#include "pelvar_transport/beat_window.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelvar_transport {
namespace {

constexpr double kRate = 48000.0;

PlayHead playing_at(double beat) {
  PlayHead h;
  h.beat_position = beat;
  h.tempo = 120.0;
  h.stopped = false;
  return h;
}

TEST(BeatWindow, NeedsABeatPositionAndATempo) {
  PlayHead head = playing_at(1.0);
  head.tempo.reset();
  EXPECT_FALSE(BeatWindow::make(head, 512, kRate));
  head.stopped = true;
  EXPECT_FALSE(BeatWindow::make(head, 512, kRate));
  head = playing_at(1.0);
  head.beat_position.reset();
  EXPECT_FALSE(BeatWindow::make(head, 512, kRate));
}

TEST(BeatWindow, EdgesSitJustBelowTheBlockPositions) {
  const auto window = BeatWindow::make(playing_at(1.0), 24000, kRate);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->range(), std::make_pair(1.0 - 1e-8, 2.0 - 1e-8));

  PlayHead stopped = playing_at(1.0);
  stopped.stopped = true;
  const auto still = BeatWindow::make(stopped, 24000, kRate);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->range(), std::make_pair(1.0 - 1e-8, 1.0 - 1e-8));
}

TEST(BeatWindow, OffsetFindsTheFrameHoldingTheBeat) {
  // 120 BPM at 48 kHz: one beat every 24000 frames, so frame k sits at 1 + k / 24000.
  const auto window = BeatWindow::make(playing_at(1.0), 480, kRate);
  ASSERT_TRUE(window);
  const double per_frame = 1.0 / 24000.0;
  struct Case {
    double beat;
    std::optional<std::size_t> frame;
  } cases[] = {
      {1.0, 0},                         // the window's exact start
      {1.0 - 0.5e-8, 0},                // just below the first position still belongs here
      {1.0 - 2e-8, std::nullopt},       // below the window
      {1.0 + 100 * per_frame, 100},     // exactly on a frame
      {1.0 + 100.5 * per_frame, 100},   // between frames: the earlier one
      {1.0 + 479.9 * per_frame, 479},   // last frame
      {1.0 + 480 * per_frame, std::nullopt},  // the next block's first position
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(window->offset(c.beat), c.frame) << c.beat;
}

TEST(BeatWindow, OffsetIsNoneWhileStoppedOrForAnEmptyBlock) {
  PlayHead stopped = playing_at(1.0);
  stopped.stopped = true;
  EXPECT_FALSE(BeatWindow::make(stopped, 480, kRate)->offset(1.0));
  EXPECT_FALSE(BeatWindow::make(playing_at(1.0), 0, kRate)->offset(1.0));
}

TEST(BeatWindow, SingleFrameBlockAnswersFrameZero) {
  EXPECT_EQ(BeatWindow::make(playing_at(1.0), 1, kRate)->offset(1.0 + 0.5 / 24000.0), 0u);
}

}  // namespace
}  // namespace pelvar_transport
