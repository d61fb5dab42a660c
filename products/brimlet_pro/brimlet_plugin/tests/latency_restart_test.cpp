// The built brimlet_pro.clap under a host that answers the plug-in's latency report or restart
// request on the spot, on the same thread: it restarts the plug-in (deactivate, activate) and
// loads its project's state, as a host reopening a saved session does, or closes it. The
// project's settings must arrive and the plug-in must end active, or cleanly gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "audio_session.h"
#include "clap_test_host/cli.h"
#include "clap_test_host/test_host.h"

namespace brimlet_plugin::testing {
namespace {

using ::testing::Contains;
using ::testing::IsSupersetOf;

// Ends the test run with a failure when a scope is not left in time: a host call that hangs
// must fail the test, not hang it.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::string what)
      : thread_([this, limit, what = std::move(what)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!left_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "hung for %lld s: %s\n", static_cast<long long>(limit.count()),
                         what.c_str());
            std::_Exit(EXIT_FAILURE);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    left_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  bool done_ = false;
  std::thread thread_;
};

class BrimletLatencyRestart : public InitialisedBundle {};

// What the plug-in saves after a plain load of `project` into a fresh instance (settings at
// their defaults are left out, for one).
std::vector<uint8_t> applied_form(const std::vector<uint8_t>& project) {
  clap_test_host::TestHost host;
  clap_test_host::PluginDriver driver(create_brimlet(host.get()));
  clap_test_host::MemoryIStream load(project);
  clap_test_host::MemoryOStream saved;
  EXPECT_TRUE(driver.init() && driver.load(load) && driver.save(saved));
  driver.destroy();
  return saved.bytes;
}

// The active plug-in saves exactly `project` and processes a block.
::testing::AssertionResult holds_and_runs(clap_test_host::PluginDriver& driver,
                                          const std::vector<uint8_t>& project) {
  clap_test_host::MemoryOStream now;
  if (!driver.save(now)) return ::testing::AssertionFailure() << "the state did not save";
  if (now.bytes != project) return ::testing::AssertionFailure() << "another state is applied";
  clap_test_host::AudioPorts in({2}, 256, true, false);
  clap_test_host::AudioPorts out({2}, 256, true, false);
  if (!driver.start_processing()) return ::testing::AssertionFailure() << "not active";
  const clap_process_status status = driver.process(256, &in, &out);
  driver.stop_processing();
  if (status == CLAP_PROCESS_ERROR) return ::testing::AssertionFailure() << "the block failed";
  return ::testing::AssertionSuccess();
}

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
  EXPECT_TRUE(holds_and_runs(driver, *project));

  // The restart the plug-in asked for brings in the project's latency.
  driver.deactivate();
  ASSERT_TRUE(driver.activate(kRate, 1, 256));
  EXPECT_EQ(driver.latency(), expected_latency(settings, kRate));
  driver.deactivate();
  driver.destroy();
}

// A project loaded into the running plug-in: settings that change the latency make it ask
// for a restart (the test host has no latency-change extension), which the host carries out
// at once from inside the request, reloading the project and saving it, or answers by
// closing the plug-in. The load answers true with the project applied either way.
TEST_F(BrimletLatencyRestart, AProjectLoadedIntoTheRunningPluginEndsAppliedUnderAHostThatRestartsAtOnce) {
  constexpr double kRate = AudioSession::kSampleRate;
  const struct {
    const char* name;
    DeviceSettings settings;
    bool changes_latency;
    bool closes;
  } cases[] = {
      {"phase mode", {OversamplingMode::Quality, 8, PhaseMode::MinimumPhase, StrictCeiling::Limiter},
       true, false},
      {"oversampling", {OversamplingMode::Off, 8, PhaseMode::LinearPhase, StrictCeiling::Limiter},
       true, false},
      {"nothing", {}, false, false},
      {"oversampling, the host closes the plug-in",
       {OversamplingMode::Off, 8, PhaseMode::LinearPhase, StrictCeiling::Limiter}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Watchdog watchdog(std::chrono::seconds(60), c.name);
    clap_test_host::TestHost host;
    const clap_plugin_t* plugin = create_brimlet(host.get());
    ASSERT_NE(plugin, nullptr);
    clap_test_host::PluginDriver driver(plugin);
    ASSERT_TRUE(driver.init());
    auto project = project_state(driver, c.settings, {{BrimletParamId::Ceiling, 0.75}});
    ASSERT_TRUE(project);
    ASSERT_TRUE(driver.activate(kRate, 1, 256));
    EXPECT_EQ(driver.latency() != expected_latency(c.settings, kRate), c.changes_latency);
    clap_test_host::TestHost::LatencyRestart answer{plugin, kRate, 1, 256, *project};
    answer.save = true;
    answer.destroy = c.closes;
    host.restart_on_request(answer);
    host.take_calls();

    clap_test_host::MemoryIStream load(*project);
    ASSERT_TRUE(driver.load(load));
    const std::vector<std::string> calls = host.take_calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "request_restart"), c.changes_latency ? 1 : 0);
    if (c.closes) {
      EXPECT_THAT(calls, Contains("restart.destroy"));
      continue;
    }
    if (c.changes_latency) {
      EXPECT_THAT(calls, IsSupersetOf({"restart.activate true", "restart.state.load true",
                                       "restart.state.save true"}));
    }
    EXPECT_EQ(driver.latency(), expected_latency(c.settings, kRate));
    EXPECT_TRUE(holds_and_runs(driver, applied_form(*project)));
    driver.deactivate();
    driver.destroy();
  }
}

// Qtractor 0.9.31 reopening a saved project: it reads the parameter list, activates, and
// from inside the latency report (and from inside a restart request) calls activate again
// without deactivating, loads the project's state and calls activate once more. Nothing of
// that may look like an edit to it: no values rescan (it takes the values as edits), no
// dirty mark, no parameter event; the project is applied, and a real latency change is still
// asked for. Any other host still hears of the load through the values rescan.
TEST_F(BrimletLatencyRestart, AProjectReopenedAsQtractorDoesIsAppliedAndNothingMarksItModified) {
  constexpr double kRate = AudioSession::kSampleRate;
  const struct {
    const char* name;
    const char* host_name;
    DeviceSettings settings;
    ParamValues params;
    size_t rescans;
    size_t restart_requests;
  } cases[] = {
      {"bypass on", "qtractorClapPlugin", {}, {{BrimletParamId::Bypass, 1.0}}, 0, 0},
      {"32x, soft clip off, inflate on, gains", "qtractorClapPlugin",
       {OversamplingMode::Ultra, 8, PhaseMode::LinearPhase, StrictCeiling::Limiter},
       {{BrimletParamId::SoftClipEnable, 0.0}, {BrimletParamId::InflateEnable, 1.0},
        {BrimletParamId::Inflate, 0.4}, {BrimletParamId::InputGain, 0.8},
        {BrimletParamId::OutputGain, 0.5}},
       0, 0},
      {"oversampling off, a new latency", "qtractorClapPlugin",
       {OversamplingMode::Off, 8, PhaseMode::LinearPhase, StrictCeiling::Limiter},
       {{BrimletParamId::Bypass, 1.0}}, 0, 1},
      {"bypass on, another host", "clap-test-host", {}, {{BrimletParamId::Bypass, 1.0}}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::vector<uint8_t>> project;
    {
      clap_test_host::TestHost maker;
      clap_test_host::PluginDriver made(create_brimlet(maker.get()));
      ASSERT_TRUE(made.init());
      project = project_state(made, c.settings, c.params);
      made.destroy();
    }
    ASSERT_TRUE(project);

    clap_test_host::TestHost host(c.host_name);
    const clap_plugin_t* plugin = create_brimlet(host.get());
    ASSERT_NE(plugin, nullptr);
    clap_test_host::PluginDriver driver(plugin);
    ASSERT_TRUE(driver.init());
    for (uint32_t i = 0; i < driver.param_count(); ++i) ASSERT_TRUE(driver.param_info(i));
    clap_test_host::TestHost::LatencyRestart reopen{plugin, kRate, 256, 1024, *project};
    reopen.keep_active = true;
    host.restart_on_latency_change(reopen);
    host.restart_on_request(reopen);
    host.take_calls();

    ASSERT_TRUE(driver.activate(kRate, 256, 1024));
    const std::vector<std::string> calls = host.take_calls();
    EXPECT_THAT(calls, IsSupersetOf({"latency.changed", "restart.activate false",
                                     "restart.state.load true"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "params.rescan 1"), c.rescans);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "request_restart"), c.restart_requests);
    EXPECT_THAT(calls, ::testing::Not(Contains("state.mark_dirty")));

    clap_test_host::OutputEventList out;
    driver.flush(nullptr, &out);
    clap_test_host::AudioPorts in({2}, 256, true, false);
    clap_test_host::AudioPorts outputs({2}, 256, true, false);
    ASSERT_TRUE(driver.start_processing());
    for (int block = 0; block < 20; ++block) driver.process(256, &in, &outputs, nullptr, &out);
    driver.stop_processing();
    EXPECT_TRUE(out.events.empty()) << out.events.size() << " output events";
    EXPECT_THAT(host.take_calls(), ::testing::Not(Contains("state.mark_dirty")));

    clap_test_host::MemoryOStream saved;
    ASSERT_TRUE(driver.save(saved));
    EXPECT_EQ(saved.bytes, applied_form(*project));
    driver.deactivate();
    driver.destroy();
  }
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
