// The plug-in object's lifecycle through the test host: init, activate, deactivate, start
// processing, reset, on_main_thread, get_extension and destroy, with the refusals and
// their exact lines, and the latency, tail and render extensions.
#include <gtest/gtest.h>

#include <cmath>

#include "instance_fixture.h"
#include "zorv_clap_adapter/src/abi/extension_tables.h"

namespace zorv_clap_adapter {
namespace {

using testing_support::InstanceFixture;
using testing_support::messages;
using testing_support::RtLogReader;
using ::testing::ElementsAre;

TEST(Lifecycle, EveryCallbackRefusesAMissingInstance) {
  InstanceFixture f;
  const clap_plugin_t& p = *f.plugin;
  clap_plugin_t orphan = p;
  orphan.plugin_data = nullptr;
  for (const clap_plugin_t* missing : {static_cast<const clap_plugin_t*>(nullptr),
                                       static_cast<const clap_plugin_t*>(&orphan)}) {
    zorv_log::LogCapture log;
    RtLogReader rt;
    EXPECT_FALSE(p.init(missing));
    EXPECT_FALSE(p.activate(missing, 48000, 1, 512));
    p.deactivate(missing);
    p.on_main_thread(missing);
    p.destroy(missing);
    EXPECT_EQ(messages(log),
              (std::vector<std::string>{"plugin.init: missing plugin instance",
                                        "plugin.activate: missing plugin instance",
                                        "plugin.deactivate: missing plugin instance",
                                        "plugin.on_main_thread: missing plugin instance",
                                        "plugin.destroy: missing plugin instance"}));
    EXPECT_FALSE(p.start_processing(missing));
    p.reset(missing);
    EXPECT_EQ(p.get_extension(missing, CLAP_EXT_PARAMS), nullptr);
    EXPECT_EQ(p.process(missing, nullptr), CLAP_PROCESS_ERROR);
    EXPECT_EQ(rt.take(), (std::vector<std::string>{"plugin.start_processing: missing plugin instance",
                                                   "plugin.reset: missing plugin instance",
                                                   "plugin.get_extension: missing plugin instance",
                                                   "plugin.process: missing plugin instance"}));
  }
}

TEST(Lifecycle, InitCreatesTheInstanceOnceAndLogsTheHostContext) {
  InstanceFixture f;
  zorv_log::LogCapture log;
  ASSERT_TRUE(f.driver().init());
  auto lines = messages(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("plugin.init: host_context host=\"Unknown\" process=\"", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("\" format=unknown clap_host_name=\"clap-test-host\""), std::string::npos);
  ASSERT_TRUE(f.probe->host.has_value());
  EXPECT_EQ(f.probe->host->host_context.format(), PluginFormat::Clap);

  EXPECT_FALSE(f.driver().init());
  EXPECT_THAT(messages(log), ElementsAre("plugin.init: plugin instance is already initialized"));
  EXPECT_EQ(f.probe->count("initialize_processor"), 1u);
}

TEST(Lifecycle, FailedInitLeavesTheObjectUsable) {
  InstanceFixture f;
  f.refuse_create = true;
  {
    zorv_log::LogCapture log;
    EXPECT_FALSE(f.driver().init());
    EXPECT_THAT(messages(log), ElementsAre("plugin.init: product factory returned no plugin core"));
  }
  f.refuse_create = false;
  f.probe->fail_initialize_processor = 1;
  {
    zorv_log::LogCapture log;
    EXPECT_FALSE(f.driver().init());
    auto lines = messages(log);
    EXPECT_EQ(lines.back(), "plugin.init: inactive processor creation failed: no processor today");
    // Dropped without PluginInstance::destroy.
    EXPECT_EQ(f.probe->take(), (std::vector<std::string>{"initialize_processor", "instance.dropped"}));
  }
  EXPECT_EQ(f.driver().extension<void>(CLAP_EXT_PARAMS), nullptr);
  EXPECT_TRUE(f.driver().init());
  EXPECT_NE(f.driver().extension<void>(CLAP_EXT_PARAMS), nullptr);
}

TEST(Lifecycle, ActivateRefusesWhatItCannotDo) {
  InstanceFixture f;
  {
    zorv_log::LogCapture log;
    EXPECT_FALSE(f.driver().activate(48000, 1, 512));
    EXPECT_THAT(messages(log), ElementsAre("plugin.activate: plugin instance is not initialized"));
  }
  ASSERT_TRUE(f.init_and_activate());
  zorv_log::LogCapture log;
  EXPECT_FALSE(f.driver().activate(48000, 1, 512));
  EXPECT_THAT(messages(log),
              ElementsAre("plugin.activate: processor already exists or audio callback is busy"));
  // The active processor is untouched: processing still runs.
  f.driver().deactivate();
  EXPECT_EQ(f.probe->count("deactivate"), 1u);
}

// Limits no processor can run with are refused with one line each; the instance stays
// inactive and untouched, and a sound activation afterwards runs blocks up to its maximum.
TEST(Lifecycle, ActivateRefusesLimitsNoProcessorCanRunWith) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  f.probe->take();
  const struct {
    double rate;
    uint32_t min, max;
    const char* line;
  } cases[] = {
      {48000, 0, 0, "plugin.activate: max_frames_count is 0"},
      {48000, 1, 0, "plugin.activate: max_frames_count is 0"},
      {48000, 513, 512, "plugin.activate: min_frames_count 513 is above max_frames_count 512"},
      {0, 1, 512, "plugin.activate: sample rate 0 is not finite and positive"},
      {-44100, 1, 512, "plugin.activate: sample rate -44100 is not finite and positive"},
      {std::nan(""), 1, 512, "plugin.activate: sample rate nan is not finite and positive"},
      {HUGE_VAL, 1, 512, "plugin.activate: sample rate inf is not finite and positive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    zorv_log::LogCapture log;
    EXPECT_FALSE(f.driver().activate(c.rate, c.min, c.max));
    EXPECT_THAT(messages(log), ElementsAre(c.line));
    EXPECT_FALSE(f.driver().start_processing());
  }
  EXPECT_TRUE(f.probe->take().empty());
  ASSERT_TRUE(f.driver().activate(48000, 0, 64));  // a minimum of 0 is no fault
  clap_test_host::AudioPorts in({2}, 128, true, false);
  clap_test_host::AudioPorts out({2}, 128, true, false);
  ASSERT_TRUE(f.driver().start_processing());
  EXPECT_NE(f.driver().process(64, &in, &out), CLAP_PROCESS_ERROR);
  EXPECT_EQ(f.driver().process(128, &in, &out), CLAP_PROCESS_ERROR);
}

TEST(Lifecycle, FailedActivateRecreatesTheProcessorOrRefusesLater) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  f.probe->fail_activate = true;
  {
    zorv_log::LogCapture log;
    EXPECT_FALSE(f.driver().activate(48000, 1, 512));
    EXPECT_THAT(messages(log),
                ElementsAre("plugin.activate: plugin activate failed: operation requires inactive "
                            "processing state"));
    EXPECT_EQ(f.probe->count("initialize_processor"), 2u);
  }
  f.probe->fail_initialize_processor = 1;
  {
    zorv_log::LogCapture log;
    EXPECT_FALSE(f.driver().activate(48000, 1, 512));
    auto lines = messages(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "plugin.activate: inactive processor recreation failed after activation error: no "
              "processor today");
  }
  f.probe->fail_activate = false;
  zorv_log::LogCapture log;
  EXPECT_FALSE(f.driver().activate(48000, 1, 512));
  EXPECT_THAT(messages(log), ElementsAre("plugin.activate: inactive processor is unavailable"));
}

TEST(Lifecycle, DeactivateHandsBackAnInactiveProcessor) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  f.probe->take();
  f.driver().deactivate();  // inactive: the product is not called
  EXPECT_TRUE(f.probe->take().empty());

  ASSERT_TRUE(f.driver().activate(48000, 1, 512));
  f.driver().deactivate();
  ASSERT_TRUE(f.driver().activate(48000, 1, 256));
  EXPECT_EQ(f.probe->take(),
            (std::vector<std::string>{"activate 512 tail", "deactivate", "activate 256 tail"}));

  f.probe->fail_deactivate = true;
  zorv_log::LogCapture log;
  f.driver().deactivate();
  EXPECT_FALSE(f.driver().activate(48000, 1, 512));
  EXPECT_THAT(messages(log), ElementsAre("plugin.deactivate: plugin deactivate failed: stuck",
                                         "plugin.activate: inactive processor is unavailable"));
}

TEST(Lifecycle, StartProcessingAndResetNeedAnActiveProcessor) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  RtLogReader rt;
  EXPECT_FALSE(f.driver().start_processing());
  f.driver().reset();
  EXPECT_EQ(rt.take(), (std::vector<std::string>{"plugin.start_processing: no processor is available",
                                                 "plugin.reset: no processor is available"}));
  ASSERT_TRUE(f.driver().activate(48000, 1, 512));
  EXPECT_TRUE(f.driver().start_processing());
  f.driver().reset();
  f.driver().stop_processing();
  EXPECT_EQ(f.probe->count("active.reset"), 1u);
  EXPECT_TRUE(rt.take().empty());
}

TEST(Lifecycle, OnMainThreadReachesTheInstanceAfterInit) {
  InstanceFixture f;
  {
    zorv_log::LogCapture log;
    f.driver().on_main_thread();
    EXPECT_THAT(messages(log), ElementsAre("plugin.on_main_thread: plugin core is not initialized"));
  }
  ASSERT_TRUE(f.driver().init());
  f.driver().on_main_thread();
  EXPECT_EQ(f.probe->count("on_main_thread"), 1u);
}

TEST(Lifecycle, GetExtensionAnswersByCapability) {
  test_plugin::Recipe bare;
  bare.audio_ports = bare.configurable_audio_ports = bare.note_ports = bare.state = bare.gui =
      bare.render = bare.tail = false;
  InstanceFixture full;
  InstanceFixture partial(bare);
  {
    RtLogReader rt;
    EXPECT_EQ(full.driver().extension<void>(CLAP_EXT_GUI), nullptr);
    EXPECT_NE(full.driver().extension<void>(ZORV_EXT_AU_HOST_IDENTIFIER), nullptr);
    EXPECT_EQ(full.driver().extension<void>(nullptr), nullptr);
    EXPECT_EQ(rt.take(), (std::vector<std::string>{
                             "plugin.get_extension: plugin instance is not initialized",
                             "plugin.get_extension: null extension id"}));
  }
  ASSERT_TRUE(full.driver().init());
  ASSERT_TRUE(partial.driver().init());
  const char* always[] = {CLAP_EXT_PARAMS, CLAP_EXT_LATENCY, CLAP_PLUGIN_AS_VST3};
  const char* by_capability[] = {CLAP_EXT_STATE,       CLAP_EXT_AUDIO_PORTS,
                                 CLAP_EXT_NOTE_PORTS,  CLAP_EXT_CONFIGURABLE_AUDIO_PORTS,
                                 CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT,
                                 CLAP_EXT_RENDER,      CLAP_EXT_TAIL,
                                 CLAP_EXT_GUI};
  for (const char* id : always) {
    EXPECT_NE(full.driver().extension<void>(id), nullptr) << id;
    EXPECT_NE(partial.driver().extension<void>(id), nullptr) << id;
  }
  for (const char* id : by_capability) {
    EXPECT_NE(full.driver().extension<void>(id), nullptr) << id;
    EXPECT_EQ(partial.driver().extension<void>(id), nullptr) << id;
  }
  EXPECT_EQ(full.driver().extension<void>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS),
            full.driver().extension<void>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT));
  EXPECT_EQ(full.driver().extension<void>("clap.gui "), nullptr);
  EXPECT_EQ(full.driver().extension<void>("CLAP.GUI"), nullptr);
}

TEST(Lifecycle, DestroyDeactivatesReleasesAndCountsTheInstanceGone) {
  InstanceFixture f;
  ASSERT_TRUE(f.init_and_activate());
  EXPECT_EQ(live_instance_count(*f.state), 1u);
  auto host = *f.probe->host;
  f.probe->take();
  f.destroy();
  EXPECT_EQ(f.probe->take(),
            (std::vector<std::string>{"deactivate", "destroy", "instance.dropped"}));
  EXPECT_EQ(live_instance_count(*f.state), 0u);
  EXPECT_EQ(f.entry.detach_calls, f.entry.attach_calls);
  // The product may keep the host objects; they refuse once destroy has begun.
  host.lifecycle->request_restart();
  EXPECT_EQ(f.host.count("request_restart"), 0u);
}

TEST(Lifecycle, ActivationReportsLatencyChangesAndHandsOverTheHostTail) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  f.probe->latency_changed_on_activate = true;
  ASSERT_TRUE(f.driver().activate(48000, 1, 512));
  EXPECT_EQ(f.host.count("latency.changed"), 1u);
  ASSERT_NE(f.instance->last_tail(), nullptr);
  f.instance->last_tail()->changed();
  EXPECT_EQ(f.host.count("tail.changed"), 1u);

  test_plugin::Recipe no_latency;
  no_latency.latency = false;
  InstanceFixture g(no_latency);
  g.host.offer(CLAP_EXT_TAIL, false);
  {
    zorv_log::LogCapture log;
    ASSERT_TRUE(g.driver().init());
    EXPECT_EQ(messages(log).back(),
              "plugin.init: plugin has no latency extension; exposing zero-latency wrapper fallback");
  }
  g.probe->latency_changed_on_activate = true;
  zorv_log::LogCapture log;
  ASSERT_TRUE(g.driver().activate(48000, 1, 512));
  EXPECT_THAT(messages(log),
              ElementsAre("plugin.activate: latency_changed requested without latency extension"));
  EXPECT_EQ(g.instance->last_tail(), nullptr);
  EXPECT_EQ(g.host.count("latency.changed"), 0u);
}

// Some hosts answer a latency change on the spot, on the same thread: they restart the
// plug-in (deactivate, activate) and load their project's state into it. The change is
// reported once the activation is complete and the instance free again, so each of those
// calls is carried out, and the plug-in ends active with the restart's settings.
TEST(Lifecycle, AHostThatRestartsFromInsideTheLatencyCallbackHasItsCallsCarriedOut) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  f.probe->latency_changed_on_activate = true;
  f.host.restart_on_latency_change({f.plugin, 48000.0, 1, 256, {7, 8, 9}});
  f.probe->take();
  zorv_log::LogCapture log;
  ASSERT_TRUE(f.driver().activate(48000, 1, 512));
  EXPECT_THAT(messages(log), ElementsAre("state.load: restored byte_len=3"));  // nothing refused
  EXPECT_EQ(f.probe->take(), (std::vector<std::string>{"activate 512 tail", "deactivate",
                                                      "activate 256 tail", "state.restore"}));
  EXPECT_EQ(f.probe->restored, (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_EQ(f.host.count("latency.changed"), 2u);  // the restart's activation reports too
  EXPECT_EQ(f.host.count("restart.activate true"), 1u);
  EXPECT_EQ(f.host.count("restart.state.load true"), 1u);
  EXPECT_TRUE(f.driver().start_processing());
  EXPECT_FALSE(f.driver().activate(48000, 1, 512));  // still active
}

// Qtractor restarts the plug-in at once when told of a latency change or asked for a restart,
// and drops it from the track when the plug-in asked. Under its host name neither happens:
// the latency a change brings is answered at once, until the next activation brings its own.
TEST(Lifecycle, UnderQtractorNoRestartIsAskedAndTheLatencyOfAChangeIsAnsweredAtOnce) {
  const struct {
    const char* host_name;
    bool qtractor;
  } cases[] = {{"qtractorClapPlugin", true}, {"QTRACTOR", true}, {"clap-test-host", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_name);
    InstanceFixture f({}, c.host_name);
    f.host.offer(ZORV_EXT_HOST_LATENCY_CHANGE, true);  // offered, declines
    ASSERT_TRUE(f.driver().init());
    f.probe->latency = 64;
    f.probe->latency_changed_on_activate = true;
    ASSERT_TRUE(f.driver().activate(48000, 1, 512));
    EXPECT_EQ(f.host.count("latency.changed"), c.qtractor ? 0u : 1u);
    EXPECT_EQ(f.driver().latency(), 64u);
    f.host.take_calls();

    PluginHost host = *f.probe->host;
    host.lifecycle->request_latency_change(32);
    host.lifecycle->request_restart();
    host.lifecycle->request_callback();
    const std::vector<std::string> asked{"latency_change.request 32", "request_restart",
                                         "request_restart", "request_callback"};
    const std::vector<std::string> kept_from_host{"request_callback"};
    EXPECT_EQ(f.host.take_calls(), c.qtractor ? kept_from_host : asked);
    EXPECT_EQ(f.driver().latency(), c.qtractor ? 32u : 64u);

    f.driver().deactivate();
    f.probe->latency = 48;
    ASSERT_TRUE(f.driver().activate(48000, 1, 512));
    EXPECT_EQ(f.driver().latency(), 48u);
  }
}

TEST(SmallExtensions, LatencyIsAlwaysAnsweredAndWarnsOncePerProcess) {
  test_plugin::Recipe no_latency;
  no_latency.latency = false;
  InstanceFixture with(test_plugin::Recipe{});
  InstanceFixture without(no_latency);
  zorv_log::LogCapture log;
  EXPECT_EQ(without.driver().extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY), nullptr);
  auto latency = [](InstanceFixture& f) {
    return abi::kLatencyExtension.get(f.plugin);
  };
  // Before init counts as no latency; the warning comes once per process, whichever
  // instance asks.
  EXPECT_EQ(latency(with), 0u);
  ASSERT_TRUE(with.driver().init());
  ASSERT_TRUE(without.driver().init());
  with.probe->latency = 64;
  EXPECT_EQ(with.driver().latency(), 64u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(without.driver().latency(), 0u);
  EXPECT_EQ(log.count("latency.get: plugin has no latency support; returning zero latency"), 1u);
  log.take();
  EXPECT_EQ(abi::kLatencyExtension.get(nullptr), 0u);
  EXPECT_THAT(messages(log), ElementsAre("latency.get: missing plugin instance"));
}

TEST(SmallExtensions, TailAndRenderForwardOnlyWhatTheyMay) {
  InstanceFixture f;
  {
    RtLogReader rt;
    zorv_log::LogCapture log;
    EXPECT_EQ(abi::kTailExtension.get(f.plugin), 0u);
    EXPECT_FALSE(abi::kRenderExtension.has_hard_realtime_requirement(f.plugin));
    EXPECT_FALSE(abi::kRenderExtension.set(f.plugin, 1));
    EXPECT_EQ(rt.take(), (std::vector<std::string>{
                             "tail.get: plugin has no tail support",
                             "render.has_hard_realtime_requirement: plugin has no render support"}));
    EXPECT_THAT(messages(log), ElementsAre("render.set: plugin has no render support mode=1"));
  }
  ASSERT_TRUE(f.driver().init());
  f.probe->tail = 4800;
  EXPECT_EQ(f.driver().tail(), 4800u);
  zorv_log::LogCapture log;
  EXPECT_FALSE(f.driver().render_set(2));
  EXPECT_FALSE(f.driver().render_set(-1));
  EXPECT_TRUE(f.driver().render_set(1));
  EXPECT_TRUE(f.driver().render_set(0));
  f.probe->fail_render = true;
  EXPECT_FALSE(f.driver().render_set(1));
  EXPECT_EQ(f.probe->render_modes, (std::vector<RenderMode>{RenderMode::Offline, RenderMode::Realtime}));
  EXPECT_THAT(messages(log), ElementsAre("render.set: unsupported render mode=2",
                                         "render.set: unsupported render mode=-1",
                                         "render.set: plugin rejected render mode Offline: no offline here"));
}

}  // namespace
}  // namespace zorv_clap_adapter
