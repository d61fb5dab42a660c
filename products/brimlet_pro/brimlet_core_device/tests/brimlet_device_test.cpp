// The framework-facing lifecycle: port layouts, activation and the latency it reports.
#include "brimlet_core_device/brimlet_device.h"

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "outcome.h"

namespace brimlet_core_device {
namespace {

using core_device_interface::AudioPortLayout;
using core_device_interface::DeviceActivationConfig;
using core_device_interface::PortDirection;
using fixtures::describe_all;
using fixtures::outcome;

AudioPortLayout layout(std::vector<size_t> inputs, std::vector<size_t> outputs) {
  AudioPortLayout l;
  for (size_t c : inputs) l.inputs.push_back({"in", "in", c});
  for (size_t c : outputs) l.outputs.push_back({"out", "out", c});
  return l;
}

class BrimletDeviceTest : public fixtures::DeviceTest {};

TEST_F(BrimletDeviceTest, PortLayoutsAreMonoOrStereoWithOnePortEachWay) {
  struct Case {
    AudioPortLayout layout;
    std::string expected;
  };
  const Case cases[] = {
      {layout({2}, {2}), "ok"},
      {layout({1}, {1}), "ok"},
      {layout({}, {2}), "INVALID_ARGUMENT: Brimlet requires one audio input port"},
      {layout({2}, {}), "INVALID_ARGUMENT: Brimlet requires one audio output port"},
      {layout({2, 2}, {2}),
       "INVALID_ARGUMENT: Brimlet supports exactly one input port and one output port"},
      {layout({2}, {1}), "INVALID_ARGUMENT: Brimlet requires matching input/output channel counts"},
      {layout({6}, {6}),
       "INVALID_ARGUMENT: Brimlet supports only mono or stereo audio ports, got 6 channels"},
      {layout({0}, {0}),
       "INVALID_ARGUMENT: Brimlet supports only mono or stereo audio ports, got 0 channels"},
  };
  for (const auto& c : cases) {
    auto built = make_device();
    EXPECT_EQ(built.device->can_apply_audio_port_layout(c.layout), c.expected == "ok");
    EXPECT_EQ(outcome(built.device->apply_audio_port_layout(c.layout)), c.expected);
    // A refused layout keeps stereo.
    const size_t channels = c.expected == "ok" ? c.layout.inputs[0].channel_count : 2;
    EXPECT_EQ(built.device->realtime_view()->audio_port_channel_count(0, PortDirection::Input),
              channels);
    EXPECT_EQ(built.device->owner_interface()->audio_port_info(0, PortDirection::Output)->channel_count,
              channels);
  }
}

TEST_F(BrimletDeviceTest, ActivationReportsTheLatencyOfTheSettingsInForce) {
  struct Case {
    std::string mode;
    std::string strict_ceiling;
    uint32_t latency;
  };
  // ceil(cascade(linear, 4 stages) - 0.0001) = 62, plus 24 samples of look-ahead at 48 kHz.
  const Case cases[] = {{"quality", "limiter", 86},
                        {"quality", "off", 62},
                        {"quality", "hard_clip", 62},
                        {"maximum", "limiter", 96},
                        {"off", "limiter", 24},
                        {"off", "off", 0}};
  for (const auto& c : cases) {
    auto built = make_device();
    SetOversamplingPayload p;
    p.mode = c.mode;
    p.strict_ceiling = c.strict_ceiling;
    ASSERT_TRUE(built.shared().set_oversampling(p).ok());
    built.sink->take();

    auto activation = built.device->activate(DeviceActivationConfig{512, 48000.0, false});
    ASSERT_TRUE(activation.ok());
    EXPECT_EQ(activation->latency_frames, c.latency) << c.mode << " " << c.strict_ceiling;
    ASSERT_NE(activation->processor, nullptr);
    EXPECT_TRUE(built.shared().has_activated.load());
    EXPECT_EQ(built.shared().sample_rate.load(), 48000.0);
    EXPECT_TRUE(built.device->deactivate(std::move(activation->processor)).ok());
    EXPECT_TRUE(built.sink->take().empty());
  }
}

TEST_F(BrimletDeviceTest, LaterChangesAreMeasuredAtTheLastActivationRate) {
  auto built = make_device();
  auto first = built.device->activate(DeviceActivationConfig{512, 96000.0, false});
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->latency_frames, 62u + 48u);
  ASSERT_TRUE(built.device->deactivate(std::move(first->processor)).ok());
  // Deactivated, the device keeps the rate and still announces latency changes to the editor.
  EXPECT_EQ(built.shared().sample_rate.load(), 96000.0);
  SetOversamplingPayload off;
  off.mode = "off";
  ASSERT_TRUE(built.shared().set_oversampling(off).ok());
  EXPECT_EQ(describe_all(built.sink->take()),
            (std::vector<std::string>{"property brimlet.oversampling", "latency 48", "event marker"}));

  // A second activation builds a new processor with the settings now in force.
  auto second = built.device->activate(DeviceActivationConfig{64, 44100.0, false});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->latency_frames, 22u);
  ASSERT_TRUE(built.device->deactivate(std::move(second->processor)).ok());
  built.device->prepare_to_delete();
}

}  // namespace
}  // namespace brimlet_core_device
