// "clap.params" through the test host: refusals before init, the parameter-id rules per
// plug-in format, texts cut by bytes into the host's buffers, and the flush through the
// processor guards while inactive, active and busy.
#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "instance_fixture.h"
#include "zorv_clap_adapter/src/abi/extension_tables.h"

namespace zorv_clap_adapter {
namespace {

using testing_support::InstanceFixture;
using testing_support::messages;
using testing_support::RtLogReader;

TEST(ParamsExtension, EveryQueryRefusesBeforeInit) {
  InstanceFixture f;
  const clap_plugin_params_t& params = abi::kParamsExtension;
  zorv_log::LogCapture log;
  RtLogReader rt;
  clap_param_info_t info{};
  double value = 0;
  char text[16];
  EXPECT_EQ(params.count(f.plugin), 0u);
  EXPECT_FALSE(params.get_info(f.plugin, 0, &info));
  EXPECT_FALSE(params.get_value(f.plugin, 0, &value));
  EXPECT_FALSE(params.value_to_text(f.plugin, 0, 1.0, text, sizeof(text)));
  EXPECT_FALSE(params.text_to_value(f.plugin, 0, "1.0", &value));
  EXPECT_FALSE(params.text_to_value(f.plugin, 0, "\xC3(", &value));  // bad UTF-8 first
  EXPECT_FALSE(params.get_info(f.plugin, 0, nullptr));
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "params.get_info: plugin instance is not initialized index=0",
                               "params.value_to_text: plugin instance is not initialized param_id=0",
                               "params.text_to_value: plugin instance is not initialized param_id=0",
                               "params.text_to_value: invalid utf8 param_id=0",
                               "params.get_info: null output pointer index=0"}));
  EXPECT_EQ(rt.take(), (std::vector<std::string>{
                           "params.count: plugin instance is not initialized",
                           "params.get_value: plugin instance is not initialized param_id=0"}));
}

TEST(ParamsExtension, IdRulesDependOnThePluginFormat) {
  test_plugin::Recipe recipe;
  recipe.params = {ParamInfo{.id = 0x80000001, .name = "High"},
                   ParamInfo{.id = 0xFFFFFFFF, .name = "Invalid"}};
  InstanceFixture clap(recipe);
  InstanceFixture vst3(recipe, "Cubase (CLAP-as-VST3)");
  ASSERT_TRUE(clap.driver().init());
  ASSERT_TRUE(vst3.driver().init());
  zorv_log::LogCapture log;
  EXPECT_TRUE(clap.driver().param_info(0).has_value());
  EXPECT_FALSE(clap.driver().param_info(1).has_value());
  EXPECT_FALSE(vst3.driver().param_info(0).has_value());
  EXPECT_FALSE(vst3.driver().param_info(1).has_value());
  EXPECT_FALSE(vst3.driver().param_info(2).has_value());
  std::vector<std::string> refusals;
  for (const auto& r : log.take()) {
    if (r.level != zorv_log::Level::Debug) refusals.push_back(r.message);
  }
  EXPECT_EQ(refusals, (std::vector<std::string>{
                          "params.get_info: rejecting unsupported parameter id index=1 id=4294967295 format=unknown",
                          "params.get_info: rejecting unsupported parameter id index=0 id=2147483649 format=vst3",
                          "params.get_info: rejecting unsupported parameter id index=1 id=4294967295 format=vst3",
                          "params.get_info: invalid index=2"}));
}

TEST(ParamsExtension, InfoFieldsAreCutByBytesAndFlagsPacked) {
  test_plugin::Recipe recipe;
  ParamFlags flags{.stepped = true, .bypass = true, .modulatable_per_port = true, .enumeration = true};
  recipe.params = {
      ParamInfo{.id = 5, .flags = flags, .name = std::string(300, 'n'), .module = std::string(1023, 'm'),
                .min_value = -1, .max_value = 1, .default_value = 0.5},
      ParamInfo{.id = 6, .name = std::string(254, 'a') + "\xC3\xA9", .module = std::string(1024, 'm')}};
  InstanceFixture f(recipe);
  ASSERT_TRUE(f.driver().init());
  zorv_log::LogCapture log;
  auto first = f.driver().param_info(0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, std::string(255, 'n'));
  EXPECT_EQ(first->module, std::string(1023, 'm'));
  EXPECT_EQ(first->flags, (1u << 0) | (1u << 4) | (1u << 14) | (1u << 16));
  EXPECT_EQ(std::make_tuple(first->min_value, first->max_value, first->default_value),
            std::make_tuple(-1.0, 1.0, 0.5));
  auto second = f.driver().param_info(1);
  EXPECT_EQ(second->name, std::string(254, 'a') + "\xC3");  // cut inside the character
  EXPECT_EQ(second->module, std::string(1023, 'm'));
  auto lines = messages(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("params.get_info: index=0 id=5 name=nnn", 0), 0u);
  EXPECT_NE(lines[0].find(" flags=81937 thread=ThreadId("), std::string::npos);
}

TEST(ParamsExtension, ValuesAndTextsRoundTripIntoTheHostsBuffers) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  EXPECT_EQ(f.driver().param_count(), 2u);
  EXPECT_EQ(f.driver().param_value(0), 1.0);
  EXPECT_EQ(f.driver().value_to_text(0, 0.5), "0.50");
  EXPECT_EQ(f.driver().value_to_text(0, 0.5, 3), "0.");
  EXPECT_EQ(f.driver().value_to_text(0, 0.5, 1), "");
  EXPECT_EQ(f.driver().text_to_value(7, "2.5"), 2.5);

  zorv_log::LogCapture log;
  RtLogReader rt;
  EXPECT_FALSE(f.driver().value_to_text(0, 0.5, 0).has_value());
  EXPECT_FALSE(f.driver().value_to_text(99, 0.5).has_value());
  EXPECT_FALSE(f.driver().text_to_value(7, "loud").has_value());
  EXPECT_FALSE(f.driver().param_value(99).has_value());
  std::vector<std::string> warnings;
  for (const auto& r : log.take()) {
    if (r.level == zorv_log::Level::Warn) warnings.push_back(r.message);
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "ffi.write_c_str_buffer: invalid output buffer capacity=0 text_len=4",
                          "params.value_to_text: invalid param_id=99 value=0.5",
                          "params.text_to_value: invalid param_id=7 text=loud"}));
  EXPECT_TRUE(rt.saw("params.get_value: invalid param_id=99"));
}

TEST(ParamsExtension, FlushGoesToWhicheverProcessorExists) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  clap_test_host::InputEventList in;
  in.add(clap_event_param_value_t{{56, 0, 0, CLAP_EVENT_PARAM_VALUE, 0}, 7, nullptr, -1, -1, -1, -1, 2.0});
  clap_test_host::OutputEventList out;
  f.probe->flush_output = {ParamGestureEvent{EventKind::ParamGestureEnd, 0, 7}};

  f.driver().flush(&in, &out);
  ASSERT_TRUE(f.driver().activate(48000, 1, 512));
  f.driver().flush(&in, &out);
  EXPECT_EQ(f.probe->count("inactive.flush"), 1u);
  EXPECT_EQ(f.probe->count("active.flush"), 1u);
  EXPECT_EQ(f.probe->flushed.size(), 2u);
  EXPECT_EQ(out.events.size(), 2u);
  RtLogReader rt;
  abi::kParamsExtension.flush(nullptr, in.get(), out.get());  // silently nothing
  EXPECT_TRUE(rt.take().empty());
}

TEST(ParamsExtension, FlushNeverWaitsForABusyProcessorOrLifecycle) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  clap_test_host::InputEventList in;
  clap_test_host::OutputEventList out;
  std::latch inside{1}, release{1};

  // Inactive and a lifecycle operation runs: refused.
  f.probe->on_lifecycle = [&](const std::string& what) {
    if (what != "activate") return;
    inside.count_down();
    release.wait();
  };
  auto activation = std::async(std::launch::async, [&] { return f.driver().activate(48000, 1, 512); });
  inside.wait();
  RtLogReader rt;
  f.driver().flush(&in, &out);
  EXPECT_EQ(rt.take(), (std::vector<std::string>{"params.flush: lifecycle is busy"}));
  release.count_down();
  ASSERT_TRUE(activation.get());

  // Active and the audio thread holds the processor: refused, with the depth counts.
  std::latch in_process{1}, end_process{1};
  f.probe->on_process = [&](ProcessContext&) {
    in_process.count_down();
    end_process.wait();
  };
  auto audio = std::async(std::launch::async, [&] {
    clap_test_host::AudioPorts a({2}, 8, true, false), b({2}, 8, true, false);
    return f.driver().process(8, &a, &b);
  });
  in_process.wait();
  f.driver().flush(&in, &out);
  EXPECT_EQ(rt.take(), (std::vector<std::string>{"params.flush enter pd=1",
                                                 "params.flush active busy pd=1 fd=1",
                                                 "params.flush: active processor is busy"}));
  end_process.count_down();
  EXPECT_EQ(audio.get(), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(f.probe->count("active.flush"), 0u);
}

}  // namespace
}  // namespace zorv_clap_adapter
