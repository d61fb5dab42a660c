// The port extensions through the test host: audio and note port records as the host
// reads them, refusals before init, and configuration requests decoded exactly and
// refused while the instance processes.
#include <gtest/gtest.h>

#include "instance_fixture.h"
#include "zorv_clap_adapter/src/abi/extension_tables.h"
#include "zorv_clap_adapter/src/abi/port_requests.h"

namespace zorv_clap_adapter {
namespace {

using testing_support::InstanceFixture;
using testing_support::messages;
using testing_support::RtLogReader;

TEST(PortExtensions, AudioAndNotePortRecords) {
  test_plugin::Recipe recipe;
  recipe.audio_outputs.push_back(AudioPortInfo{.id = 9, .name = std::string(300, 'x'),
                                               .prefers_64bits = true,
                                               .requires_common_sample_size = true,
                                               .channel_count = 1,
                                               .port_type = AudioPortType::Mono});
  recipe.audio_outputs.push_back(AudioPortInfo{.id = 10, .name = "aux", .channel_count = 6});
  InstanceFixture f(recipe);
  ASSERT_TRUE(f.driver().init());
  auto outputs = f.driver().audio_ports(false);
  ASSERT_EQ(outputs.size(), 3u);
  EXPECT_EQ(outputs[0].flags, 3u);
  EXPECT_STREQ(outputs[0].port_type, "stereo");
  EXPECT_EQ(outputs[0].in_place_pair, 0u);
  EXPECT_EQ(std::string(outputs[1].name), std::string(255, 'x'));
  EXPECT_EQ(outputs[1].flags, 12u);
  EXPECT_STREQ(outputs[1].port_type, "mono");
  EXPECT_EQ(outputs[1].in_place_pair, CLAP_INVALID_ID);
  EXPECT_EQ(outputs[2].port_type, nullptr);
  EXPECT_EQ(outputs[2].channel_count, 6u);

  auto notes = f.driver().note_ports(false);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(std::make_tuple(notes[0].id, notes[0].supported_dialects, notes[0].preferred_dialect),
            std::make_tuple(3u, 3u, 1u));
  EXPECT_STREQ(notes[0].name, "notes out");

  // Outside the validator an absent input note port stays absent.
  RtLogReader rt;
  clap_note_port_info_t info{};
  EXPECT_FALSE(abi::kNotePortsExtension.get(f.plugin, 0, true, &info));
  EXPECT_FALSE(abi::kAudioPortsExtension.get(f.plugin, 5, true, nullptr));
  EXPECT_EQ(rt.take(), (std::vector<std::string>{
                           "note_ports.get: invalid index=0 is_input=true",
                           "audio_ports.get: null output pointer index=5 is_input=true"}));
}

TEST(PortExtensions, BeforeInitAudioPortsSayWhyNotePortsStaySilent) {
  InstanceFixture f;
  RtLogReader rt;
  clap_audio_port_info_t audio{};
  clap_note_port_info_t note{};
  EXPECT_EQ(abi::kAudioPortsExtension.count(f.plugin, true), 0u);
  EXPECT_FALSE(abi::kAudioPortsExtension.get(f.plugin, 0, false, &audio));
  EXPECT_EQ(abi::kNotePortsExtension.count(f.plugin, true), 0u);
  EXPECT_FALSE(abi::kNotePortsExtension.get(f.plugin, 0, true, &note));
  EXPECT_EQ(abi::kNotePortsExtension.count(nullptr, false), 0u);
  EXPECT_EQ(rt.take(), (std::vector<std::string>{
                           "audio_ports.count: plugin has no audio ports is_input=true",
                           "audio_ports.get: plugin has no audio ports index=0 is_input=false",
                           "note_ports.count: missing plugin instance is_input=false"}));
}

TEST(PortExtensions, RequestsDecodeExactly) {
  clap_audio_port_configuration_request_t requests[] = {
      {true, 0, 1, "mono", nullptr},
      {false, 1, 2, "stereo", nullptr},
      {false, 2, 2, "Stereo", nullptr},
      {true, 3, 8, nullptr, reinterpret_cast<const void*>(0x1)},
  };
  auto decoded = abi::decode_port_requests(requests, 4);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), 4u);
  const AudioPortType types[] = {AudioPortType::Mono, AudioPortType::Stereo, AudioPortType::None,
                                 AudioPortType::None};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*decoded)[i].port_type, types[i]);
    EXPECT_EQ((*decoded)[i].port_index, requests[i].port_index);
    EXPECT_EQ((*decoded)[i].channel_count, requests[i].channel_count);
    EXPECT_EQ((*decoded)[i].is_input, requests[i].is_input);
  }
  EXPECT_TRUE(abi::decode_port_requests(nullptr, 0)->empty());
  EXPECT_FALSE(abi::decode_port_requests(nullptr, 1).has_value());
}

TEST(PortExtensions, ConfigurationAppliesOnlyWhileInactive) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  auto* ports = f.driver().extension<clap_plugin_configurable_audio_ports_t>(
      CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
  ASSERT_NE(ports, nullptr);
  clap_audio_port_configuration_request_t mono{true, 0, 1, "mono", nullptr};
  clap_audio_port_configuration_request_t quad{true, 0, 4, nullptr, nullptr};
  EXPECT_TRUE(ports->can_apply_configuration(f.plugin, &mono, 1));
  EXPECT_FALSE(ports->can_apply_configuration(f.plugin, &quad, 1));
  EXPECT_TRUE(ports->can_apply_configuration(f.plugin, nullptr, 0));
  ASSERT_TRUE(ports->apply_configuration(f.plugin, &mono, 1));
  ASSERT_EQ(f.probe->applied_requests.size(), 1u);
  EXPECT_EQ(f.probe->applied_requests[0].port_type, AudioPortType::Mono);

  zorv_log::LogCapture log;
  EXPECT_FALSE(ports->apply_configuration(f.plugin, &quad, 1));
  EXPECT_FALSE(ports->apply_configuration(f.plugin, nullptr, 2));
  ASSERT_TRUE(f.driver().activate(48000, 1, 512));
  EXPECT_FALSE(ports->can_apply_configuration(f.plugin, &mono, 1));
  EXPECT_FALSE(ports->apply_configuration(f.plugin, &mono, 1));
  std::vector<std::string> warnings;
  for (const auto& r : log.take()) {
    if (r.level == zorv_log::Level::Warn) warnings.push_back(r.message);
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "configurable_audio_ports.apply: rejected by plugin: only mono or stereo",
                          "configurable_audio_ports.apply: invalid request pointer count=2",
                          "configurable_audio_ports.can_apply: rejected while processor/lifecycle is busy",
                          "configurable_audio_ports.apply: rejected while processor is busy"}));
}

}  // namespace
}  // namespace zorv_clap_adapter
