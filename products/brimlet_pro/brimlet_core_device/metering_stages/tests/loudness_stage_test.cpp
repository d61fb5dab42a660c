#include "metering_stages/loudness_stage.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "stage_fixture.h"
#include "telemetry/atomic.h"
#include "test_support/alloc_counter.h"

namespace brimlet_core_device::metering_stages {
namespace {

using loudness::LoudnessState;

TEST(LoudnessStage, PublishesBothSidesWithTheResetGenerationTheyInclude) {
  telemetry::AtomicTelemetry block(1);
  test::StageDriver d;
  for (int i = 0; i < 100; ++i) d.segment(nullptr);
  d.stage.publish(block);
  auto frame = block.snapshot(std::nullopt).frame;
  ASSERT_TRUE(frame);
  EXPECT_NEAR(frame->loudness.input.momentary.value, -20.0, 0.01);
  EXPECT_NEAR(frame->loudness.output.momentary.value, -20.0 + 20 * std::log10(2.0), 0.01);
  EXPECT_EQ(frame->loudness.output.integrated.state, LoudnessState::kLufs);

  // The editor's restart request reaches the stage through the counter.
  block.request_loudness_reset();
  d.reset_counter = block.loudness_reset_counter();
  d.segment(nullptr);
  d.stage.publish(block);
  frame = block.snapshot(frame->seq).frame;
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->loudness.input.integrated.state, LoudnessState::kUnmeasured);
  EXPECT_EQ(frame->loudness.input.momentary.state, LoudnessState::kLufs);
}

TEST(LoudnessStage, MonoStretchesMeterOneChannelAndEmptyOnesChangeNothing) {
  LoudnessStage stage(64, 48000.0);
  std::vector<float> input(64, 0.0f);
  const std::array<std::span<const float>, 1> mono{std::span<const float>(input)};
  for (int i = 0; i < 1000; ++i) {
    for (std::size_t j = 0; j < 64; ++j) {
      input[j] = (j % 2) ? 0.5f : -0.5f;
      stage.write_output(0, j, 0.25);
    }
    stage.process(mono, 64);
  }
  ASSERT_EQ(stage.input_meter().momentary().state, LoudnessState::kLufs);
  ASSERT_EQ(stage.output_meter().momentary().state, LoudnessState::kLufs);
  const auto before = stage.output_meter().momentary();
  stage.process(std::span<const std::span<const float>>{}, 64);  // no channels: meters keep theirs
  stage.process(mono, 0);
  EXPECT_EQ(stage.output_meter().momentary(), before);
}

TEST(LoudnessStage, TrackingMeteringAndPublishingDoNotAllocate) {
  telemetry::AtomicTelemetry block(1);
  test::StageDriver d;
  auto head = test::playing_at(1.0);
  d.segment(&head);  // warm-up outside the count: the driver's own vector
  const std::vector<double> input(test::kSegment, 0.1);
  const std::array<std::span<const double>, 2> in{std::span<const double>(input),
                                                  std::span<const double>(input)};
  test_support::AllocationScope scope;
  for (int i = 0; i < 50; ++i) {
    test::StageDriver::advance(head, 0.01);
    TransportTracker::update(d.stage, &head, test::kSegment, 0, d.now);
    for (std::size_t j = 0; j < test::kSegment; ++j) d.stage.write_output(1, j, 0.2);
    d.stage.process(in, test::kSegment);
    d.stage.publish(block);
  }
  TransportTracker::update(d.stage, nullptr, test::kSegment, 7, std::nullopt);
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace brimlet_core_device::metering_stages
