// Renders through the real Brimlet Pro bundle, loaded and driven by the project's test host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "clap_render/cli.h"
#include "clap_render/measurement.h"
#include "clap_render/render.h"
#include "clap_render/signal_generator.h"

namespace clap_render {
namespace {

// The device reads and writes per-user files and the bundle writes its log: both go to a
// private folder.
class RenderBundle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "clap_render_XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    ::setenv("HOME", root_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("ZORV_LOG_DIR", (root_ + "/logs").c_str(), 1);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }

  static RenderOptions options() {
    RenderOptions o;
    o.bundle_path = BRIMLET_PRO_BUNDLE_PATH;
    return o;
  }

  static inline std::string root_;
};

// One second of the test programme, 3 dB over full scale so that every ceiling is reached.
const AudioData& hot_input() {
  static const AudioData audio = generate_test_signal({48000.0, 1.0, 2, 1.4125f});
  return audio;
}

bool all_finite(const AudioData& audio) {
  for (const auto& channel : audio.channels) {
    for (float x : channel) {
      if (!std::isfinite(x)) return false;
    }
  }
  return true;
}

TEST_F(RenderBundle, ReportsTheLatencyOfTheSettingsAndKeepsTheCeiling) {
  struct Case {
    const char* name;
    BrimletSettingsRequest settings;
    std::vector<ParamSetting> params;
    uint32_t latency;
    // Largest sample peak the output may reach, in dBFS; none when nothing holds it.
    std::optional<double> ceiling_db;
  } cases[] = {
      {"defaults: 16x linear phase, limiter", {}, {}, 86, 0.0},
      {"strict ceiling off", {.strict_ceiling = "off"}, {}, 62, std::nullopt},
      {"64x linear phase, limiter", {.oversampling = "maximum", .strict_ceiling = "limiter"}, {}, 96, 0.0},
      {"preset with a -1 dB ceiling", {.preset = "mastering-gentle"}, {}, 86, -1.0},
      {"ceiling parameter", {}, {{"ceiling", "-6"}}, 86, -6.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenderOptions o = options();
    o.settings = c.settings;
    o.params = c.params;
    auto report = render_audio(hot_input(), o);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->plugin_id, "com.quor-vane.brimlet-pro");
    EXPECT_EQ(report->latency, c.latency);
    ASSERT_EQ(report->output.channel_count(), 2u);
    ASSERT_EQ(report->output.frame_count(), hot_input().frame_count());
    EXPECT_TRUE(all_finite(report->output));
    const LevelMeasurement levels = measure_levels(report->output);
    EXPECT_GT(levels.sample_peak, 0.1f);
    if (c.ceiling_db) {
      EXPECT_LE(20.0 * std::log10(levels.sample_peak), *c.ceiling_db + 0.01);
    }
  }
}

TEST_F(RenderBundle, QuietAudioComesOutAlignedWithTheInput) {
  // Well below Clean Below (-3 dB): the clipper passes it, so after the latency is removed
  // the output must line up with the input sample for sample.
  const AudioData quiet = generate_test_signal({48000.0, 0.5, 1, 0.1f});
  auto report = render_audio(quiet, options());
  ASSERT_TRUE(report.ok()) << report.error();
  ASSERT_EQ(report->output.channel_count(), 1u);
  double largest_error = 0.0;
  const auto& in = quiet.channels[0];
  const auto& out = report->output.channels[0];
  for (size_t i = 0; i < in.size(); ++i) {
    largest_error = std::max(largest_error, std::fabs(static_cast<double>(out[i]) - in[i]));
  }
  EXPECT_LT(largest_error, 0.002);
}

TEST_F(RenderBundle, RefusesWhatThePlugInCannotTake) {
  struct Case {
    RenderOptions options;
    AudioData input;
    std::string message_start;
  } cases[] = {
      {[] { auto o = options(); o.params = {{"Drive", "1"}}; return o; }(), hot_input(),
       "Unknown parameter: Drive (one of Input Gain, Output Gain, Bypass, "},
      {[] { auto o = options(); o.params = {{"Ceiling", "loud"}}; return o; }(), hot_input(),
       "Ceiling does not take the value loud"},
      {[] { auto o = options(); o.settings.preset = "loud"; return o; }(), hot_input(),
       "Unknown factory preset: loud"},
      {[] { auto o = options(); o.plugin_id = "com.example.other"; return o; }(), hot_input(),
       "The bundle has no plug-in com.example.other"},
      {[] { auto o = options(); o.block_size = 16; return o; }(), hot_input(),
       "The block size must be from 32 to 8192 frames"},
      {options(), generate_test_signal({48000.0, 0.1, 2, 0.5f}),
       ""},  // the control case: renders
  };
  cases[5].input.channels.push_back(cases[5].input.channels[0]);
  cases[5].message_start = "The plug-in does not take audio with 3 channels";
  for (const auto& c : cases) {
    auto report = render_audio(c.input, c.options);
    ASSERT_FALSE(report.ok()) << c.message_start;
    EXPECT_TRUE(report.error().starts_with(c.message_start)) << report.error();
  }
}

TEST_F(RenderBundle, CommandLineGeneratesRendersAndPrintsTheLevels) {
  const std::string in = root_ + "/in.wav";
  const std::string out_file = root_ + "/out.wav";
  std::ostringstream out, err;
  const std::vector<std::string> generate = {"--generate", in, "--seconds", "1"};
  ASSERT_EQ(run_render_cli(generate, out, err), 0) << err.str();
  EXPECT_TRUE(out.str().starts_with("wrote " + in + ": 1.00 s, 2 channels, 48000 Hz\nlevels: peak +0.00 dBFS"))
      << out.str();

  out.str("");
  const std::vector<std::string> render = {BRIMLET_PRO_BUNDLE_PATH, in, out_file, "--preset",
                                           "mastering-gentle", "--param", "Input Gain=3"};
  ASSERT_EQ(run_render_cli(render, out, err), 0) << err.str();
  std::istringstream lines(out.str());
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "Brimlet Pro 1.0.2 (com.quor-vane.brimlet-pro), latency 86 samples (compensated)");
  std::getline(lines, line);
  EXPECT_TRUE(line.starts_with("input:  peak +0.00 dBFS, true peak ")) << line;
  std::getline(lines, line);
  EXPECT_TRUE(line.starts_with("output: peak -1.0")) << line;
  EXPECT_TRUE(line.ends_with(" LUFS")) << line;
  EXPECT_TRUE(std::filesystem::exists(out_file));

  const std::vector<std::string> unknown = {BRIMLET_PRO_BUNDLE_PATH, in, out_file, "--drive", "1"};
  EXPECT_EQ(run_render_cli(unknown, out, err), 2);
  EXPECT_EQ(run_render_cli(std::vector<std::string>{}, out, err), 2);
}

}  // namespace
}  // namespace clap_render
