// The built brimlet_pro.clap under a host that answers the activation's latency report on
// the spot, on the same thread: it restarts the plug-in (deactivate, activate) and loads its
// project's state, as a host reopening a saved session does. The project's settings must
// arrive and the plug-in must end active.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "audio_session.h"
#include "clap_test_host/cli.h"
#include "clap_test_host/test_host.h"

namespace brimlet_plugin::testing {
namespace {

using ::testing::IsSupersetOf;

class BrimletLatencyRestart : public InitialisedBundle {};

TEST_F(BrimletLatencyRestart, ProjectLoadedFromInsideTheLatencyCallbackIsAppliedAndTheInstanceRuns) {
  clap_test_host::TestHost host;
  const clap_plugin_t* plugin = create_brimlet(host.get());
  ASSERT_NE(plugin, nullptr);
  clap_test_host::PluginDriver driver(plugin);
  ASSERT_TRUE(driver.init());
  const DeviceSettings settings{OversamplingMode::Ultra, 8, PhaseMode::MinimumPhase,
                                StrictCeiling::Off};
  auto project = project_state(driver, settings,
                               {{BrimletParamId::Ceiling, 0.75}, {BrimletParamId::Curve, 0.25}});
  ASSERT_TRUE(project);
  constexpr double kRate = AudioSession::kSampleRate;
  host.restart_on_latency_change({plugin, kRate, 1, 256, *project});

  ASSERT_TRUE(driver.activate(kRate, 1, 256));
  EXPECT_THAT(host.take_calls(), IsSupersetOf({"latency.changed", "restart.activate true",
                                               "restart.state.load true", "request_restart"}));
  clap_test_host::MemoryOStream now;
  ASSERT_TRUE(driver.save(now));
  EXPECT_EQ(now.bytes, *project);

  clap_test_host::AudioPorts in({2}, 256, true, false);
  clap_test_host::AudioPorts out({2}, 256, true, false);
  ASSERT_TRUE(driver.start_processing());
  EXPECT_NE(driver.process(256, &in, &out), CLAP_PROCESS_ERROR);
  driver.stop_processing();

  // The restart the plug-in asked for brings in the project's latency.
  driver.deactivate();
  ASSERT_TRUE(driver.activate(kRate, 1, 256));
  EXPECT_EQ(driver.latency(), expected_latency(settings, kRate));
  driver.deactivate();
  driver.destroy();
}

TEST_F(BrimletLatencyRestart, TheTestHostsRunCommandHasTheRestartingHostsMode) {
  std::ostringstream out, err;
  const std::vector<std::string> args{"run", "--restart-on-latency", BRIMLET_PRO_BUNDLE_PATH};
  ASSERT_EQ(clap_test_host::run_cli(args, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("activate: ok\n"
                           "restart on latency change: activate true, state.load true\n"
                           "process: 4 of 4 blocks"),
            std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace brimlet_plugin::testing
