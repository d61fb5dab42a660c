/*
 * Checks how a list of port requests changes a starting audio layout. Requests take effect in
 * order, and one that names a missing port leaves no layout at all. Both tests start from one
 * stereo input and two stereo outputs.
 */
#include "zorv_pelvar_common/audio_port_config.h"

#include <gtest/gtest.h>

namespace zorv_pelvar_common {
namespace {

using core_device_interface::AudioPortLayout;
using core_device_interface::DeviceAudioPortInfo;
using Request = zorv_clap_adapter::AudioPortLayoutRequest;

AudioPortLayout stereo_in_two_out() {
  AudioPortLayout layout;
  layout.inputs.push_back(DeviceAudioPortInfo{"Input", "In", 2});
  layout.outputs.push_back(DeviceAudioPortInfo{"Main", "Main", 2});
  layout.outputs.push_back(DeviceAudioPortInfo{"Aux", "Aux", 2});
  return layout;
}

TEST(AudioPortLayoutFromRequests, AppliesRequestsInOrder) {
  const Request requests[] = {
      {.port_index = 0, .channel_count = 1, .is_input = true},
      {.port_index = 1, .channel_count = 6, .is_input = false},
      {.port_index = 1, .channel_count = 1, .is_input = false},  // the later one wins
  };
  const auto layout = audio_port_layout_from_requests(stereo_in_two_out(), requests);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->inputs[0].channel_count, 1u);
  // No request names output 0, so it keeps its two channels; inputs and outputs are numbered
  // separately.
  EXPECT_EQ(layout->outputs[0].channel_count, 2u);
  EXPECT_EQ(layout->outputs[1].channel_count, 1u);
  EXPECT_EQ(layout->outputs[1].short_name, "Aux");
}

TEST(AudioPortLayoutFromRequests, PortOutOfRangeDropsTheWholeLayout) {
  const Request requests[] = {
      {.port_index = 0, .channel_count = 1, .is_input = true},
      {.port_index = 1, .channel_count = 1, .is_input = true},
  };
  // The layout has a single input, so input index 1 does not exist, and the valid request before
  // it is not applied on its own.
  EXPECT_FALSE(audio_port_layout_from_requests(stereo_in_two_out(), requests).has_value());
}

}  // namespace
}  // namespace zorv_pelvar_common
