// The built brimlet_pro.clap under a host that answers the plug-in's latency report or restart
// request on the spot, on the same thread: it restarts the plug-in (deactivate, activate) and
// loads its project's state, as a host reopening a saved session does, or closes it. The
// project's settings must arrive and the plug-in must end active, or cleanly gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "audio_session.h"
#include "clap_test_host/cli.h"
#include "clap_test_host/qtractor_host.h"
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

// A project saved by a fresh instance with these settings and parameter values.
std::optional<std::vector<uint8_t>> saved_project(const DeviceSettings& settings,
                                                  const ParamValues& params = {}) {
  clap_test_host::TestHost maker;
  clap_test_host::PluginDriver made(create_brimlet(maker.get()));
  if (!made.init()) return std::nullopt;
  auto project = project_state(made, settings, params);
  made.destroy();
  return project;
}

size_t count_of(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

// Qtractor 0.9.31 reopening a saved project (the calls it makes, as recorded): the
// parameter list, activate, then the project's state into the active plug-in. It answers a
// latency report or a restart request on the spot with a restart of its own, which during
// the opening loads the state again between activations. Under Qtractor nothing of that may
// happen: nothing may look like an edit to it (no values rescan, which it takes as edits, no
// dirty mark, no parameter event), and nothing may make it restart. The project is applied.
// Another host that restarts the same way still hears of the load through the values rescan.
TEST_F(BrimletLatencyRestart, AProjectReopenedAsQtractorDoesIsAppliedAndNothingMarksItModified) {
  const struct {
    const char* name;
    const char* host_name;
    DeviceSettings settings;
    ParamValues params;
    size_t rescans;
  } cases[] = {
      {"bypass on", "qtractorClapPlugin", {}, {{BrimletParamId::Bypass, 1.0}}, 0},
      {"32x, soft clip off, inflate on, gains", "qtractorClapPlugin",
       {OversamplingMode::Ultra, 8, PhaseMode::LinearPhase, StrictCeiling::Limiter},
       {{BrimletParamId::SoftClipEnable, 0.0}, {BrimletParamId::InflateEnable, 1.0},
        {BrimletParamId::Inflate, 0.4}, {BrimletParamId::InputGain, 0.8},
        {BrimletParamId::OutputGain, 0.5}},
       0},
      {"oversampling off, a new latency", "qtractorClapPlugin",
       {OversamplingMode::Off, 8, PhaseMode::LinearPhase, StrictCeiling::Limiter},
       {{BrimletParamId::Bypass, 1.0}}, 0},
      {"bypass on, another host", "clap-test-host", {}, {{BrimletParamId::Bypass, 1.0}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto project = saved_project(c.settings, c.params);
    ASSERT_TRUE(project);
    const bool qtractor_itself = std::string(c.host_name).starts_with("qtractor");

    clap_test_host::QtractorHost qtractor(c.host_name);
    const clap_plugin_t* plugin = create_brimlet(qtractor.get());
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(qtractor.open(plugin, *project));
    const std::vector<std::string> calls = qtractor.host().take_calls();
    EXPECT_THAT(calls, IsSupersetOf({"qtractor.activate true", "qtractor.state.load true"}));
    EXPECT_EQ(count_of(calls, "params.rescan 1"), c.rescans);
    EXPECT_EQ(count_of(calls, "state.mark_dirty"), 0u);
    if (qtractor_itself) {
      EXPECT_EQ(count_of(calls, "qtractor.restart"), 0u);
      EXPECT_EQ(count_of(calls, "qtractor.activate false"), 0u);
    }

    clap_test_host::OutputEventList out;
    clap_test_host::AudioPorts in({2}, clap_test_host::QtractorHost::kBufferSize, true, false);
    clap_test_host::AudioPorts outputs({2}, clap_test_host::QtractorHost::kBufferSize, true, false);
    for (int block = 0; block < 20; ++block) {
      EXPECT_TRUE(qtractor.process(clap_test_host::QtractorHost::kBufferSize, in, outputs, &out));
    }
    EXPECT_TRUE(out.events.empty()) << out.events.size() << " output events";
    EXPECT_EQ(qtractor.host().count("state.mark_dirty"), 0u);

    clap_test_host::PluginDriver driver(plugin);
    clap_test_host::MemoryOStream saved;
    ASSERT_TRUE(driver.save(saved));
    EXPECT_EQ(saved.bytes, applied_form(*project));
    EXPECT_EQ(driver.latency(),
              expected_latency(c.settings, clap_test_host::QtractorHost::kSampleRate));
    qtractor.close();
  }
}

// One channel of a track's signal through the host's blocks and what came out of it.
class TrackRecording {
 public:
  static constexpr uint32_t kFrames = clap_test_host::QtractorHost::kBufferSize;

  // Runs `blocks` blocks of noise kept below 5 kHz (so that the oversampling filters pass
  // it as it is), `gain` times louder than about -18 dBFS RMS, through the host; false when
  // the plug-in did not process one of them.
  bool run(clap_test_host::QtractorHost& qtractor, int blocks, double gain) {
    bool all = true;
    for (int b = 0; b < blocks; ++b) {
      for (uint32_t j = 0; j < kFrames; ++j) {
        const float x = static_cast<float>(gain * next_sample());
        in_.channel32(0, 0)[j] = in_.channel32(0, 1)[j] = x;
        input.push_back(x);
      }
      all = qtractor.process(kFrames, in_, out_) && all;
      output.insert(output.end(), out_.channel32(0, 0), out_.channel32(0, 0) + kFrames);
    }
    return all;
  }
  // The lag, up to `max_lag`, at which the output matches the input best from `from` on.
  size_t delay(size_t from, size_t max_lag) const {
    size_t best = 0;
    double best_sum = -1.0;
    for (size_t lag = 0; lag <= max_lag; ++lag) {
      double sum = 0.0;
      for (size_t i = from + max_lag; i < output.size(); ++i) sum += output[i] * input[i - lag];
      if (sum > best_sum) std::tie(best_sum, best) = std::make_pair(sum, lag);
    }
    return best;
  }
  // The largest difference between the output and the input `lag` samples earlier, over
  // [from, to).
  double difference(size_t from, size_t to, size_t lag) const {
    double most = 0.0;
    for (size_t i = from; i < to; ++i) {
      most = std::max(most, static_cast<double>(std::fabs(output[i] - input[i - lag])));
    }
    return most;
  }
  void clear() {
    input.clear();
    output.clear();
  }

  std::vector<float> input, output;

 private:
  double next_sample() {
    seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
    const double white = static_cast<double>(seed_ >> 11) / static_cast<double>(1ull << 52) - 1.0;
    low_[0] += 0.3 * (white - low_[0]);
    low_[1] += 0.3 * (low_[0] - low_[1]);
    return low_[1];
  }
  uint64_t seed_ = 42;
  double low_[2] = {0.0, 0.0};
  clap_test_host::AudioPorts in_{{2}, kFrames, true, false};
  clap_test_host::AudioPorts out_{{2}, kFrames, true, false};
};

// Switching the oversampling or the phase mode while Qtractor plays: the plug-in must stay
// in its audio path, active and processing (Qtractor takes a restart it is asked for as a
// reason to drop the plug-in from the track), clip what it should, and report the delay it
// really has. The switch comes as Qtractor's form loads a preset; the editor's switch asks
// the host the same way.
TEST_F(BrimletLatencyRestart, EveryLatencySwitchWhileQtractorPlaysKeepsThePluginProcessing) {
  constexpr double kRate = clap_test_host::QtractorHost::kSampleRate;
  std::vector<DeviceSettings> switches;
  for (PhaseMode phase : {PhaseMode::LinearPhase, PhaseMode::MinimumPhase}) {
    for (const DeviceSettings& s : every_oversampling(phase, StrictCeiling::Limiter)) {
      switches.push_back(s);
    }
    switches.push_back({OversamplingMode::Quality, 8, phase, StrictCeiling::Limiter});
  }
  switches.push_back({});  // back to linear phase

  clap_test_host::QtractorHost qtractor;
  const clap_plugin_t* plugin = create_brimlet(qtractor.get());
  ASSERT_NE(plugin, nullptr);
  const auto project = saved_project({});
  ASSERT_TRUE(project);
  ASSERT_TRUE(qtractor.open(plugin, *project));
  clap_test_host::PluginDriver driver(plugin);
  TrackRecording track;
  ASSERT_TRUE(track.run(qtractor, 4, 1.0));
  uint32_t latency = driver.latency();
  size_t latency_changes = 0;
  for (const DeviceSettings& s : switches) {
    SCOPED_TRACE(describe(s));
    const uint32_t expected = expected_latency(s, kRate);
    latency_changes += expected != latency;
    auto preset = project_state(driver, s);
    ASSERT_TRUE(preset);
    qtractor.host().take_calls();
    ASSERT_TRUE(qtractor.load_preset(*preset));

    // Quiet, loud, quiet again.
    track.clear();
    bool processed = track.run(qtractor, 4, 1.0);
    processed = track.run(qtractor, 4, 16.0) && processed;
    processed = track.run(qtractor, 6, 1.0) && processed;
    const std::vector<std::string> calls = qtractor.host().take_calls();
    EXPECT_EQ(count_of(calls, "qtractor.restart"), 0u);
    EXPECT_EQ(count_of(calls, "qtractor.activate false"), 0u);
    EXPECT_TRUE(processed);
    EXPECT_TRUE(qtractor.in_audio_path() && qtractor.activated());
    latency = driver.latency();
    EXPECT_EQ(latency, expected);
    constexpr size_t kBlock = TrackRecording::kFrames;
    const size_t measured = track.delay(9 * kBlock, 400);
    // The loud blocks are clipped.
    EXPECT_GT(track.difference(5 * kBlock, 8 * kBlock, latency), 0.3);
    if (s.phase == PhaseMode::LinearPhase) {
      EXPECT_EQ(measured, latency);
      // The quiet ones before them pass on as they came, only delayed.
      EXPECT_LT(track.difference(2 * kBlock, 4 * kBlock, latency), 0.02);
    } else {
      // Minimum-phase filters delay each frequency by another fraction of a sample, and the
      // report rounds their delay: the best match may lie one sample off.
      EXPECT_NEAR(static_cast<double>(measured), latency, 1.0);
    }
  }
  EXPECT_GE(latency_changes, 8u);
  qtractor.close();
}

TEST_F(BrimletLatencyRestart, TheTestHostsRunCommandHasTheRestartingHostsModes) {
  const struct {
    const char* mode;
    const char* expected;
  } cases[] = {
      {"--restart-on-latency",
       "activate: ok\n"
       "restart on latency change: activate true, state.load true\n"
       "process: 4 of 4 blocks"},
      {"--as-qtractor",
       "open as qtractor: active; qtractor.activate true\n"
       "process: 4 of 4 blocks by the plug-in\n"
       "preset load: qtractor.preset.load true\n"
       "process: 4 of 4 blocks by the plug-in\n"
       "in the audio path: yes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::ostringstream out, err;
    const std::vector<std::string> args{"run", c.mode, BRIMLET_PRO_BUNDLE_PATH};
    ASSERT_EQ(clap_test_host::run_cli(args, out, err), 0) << err.str();
    EXPECT_NE(out.str().find(c.expected), std::string::npos) << out.str();
  }
}

}  // namespace
}  // namespace brimlet_plugin::testing
