// Settings that move the latency, changed while a full-scale tone plays: the oversampling
// factor, the filter order, the phase mode, ADAA, the strict ceiling, and a project state
// restored while the processor runs. The output never steps from one sample to the next by
// more than 1.5 times the signal's own largest step, and no 20 ms of it falls more than 3 dB
// below its steady level. The crossfade a switch takes (10 ms) is shorter than a window, so no
// window is excused for lying within it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "processor_rig.h"

namespace brimlet_core_device::precision_processor::testing {
namespace {

using parameters::MonitorMode;
using parameters::OversamplingMode;
using parameters::PhaseMode;
using parameters::StrictCeiling;

constexpr double kRate = 48000.0;

using Change = std::function<void(BrimletControlState&)>;

struct Step {
  double at_ms;
  Change change;
};

Change mode(OversamplingMode m) {
  return [m](BrimletControlState& c) { c.set_oversampling_mode(m); };
}
Change custom(uint32_t factor) {
  return [factor](BrimletControlState& c) {
    c.set_custom_factor(factor);
    c.set_oversampling_mode(OversamplingMode::Custom);
  };
}
Change phase(PhaseMode p) {
  return [p](BrimletControlState& c) { c.set_phase_mode(p); };
}
Change order(uint32_t o) {
  return [o](BrimletControlState& c) { c.set_filter_order(o); };
}
Change strict(StrictCeiling s) {
  return [s](BrimletControlState& c) { c.set_strict_ceiling(s); };
}
Change adaa(bool on) {
  return [on](BrimletControlState& c) { c.set_adaa_enabled(on); };
}

constexpr PhaseMode kMin = PhaseMode::MinimumPhase;
constexpr PhaseMode kLin = PhaseMode::LinearPhase;

// A project state with another latency (custom 8x, order 12, ADAA off, hard clip, minimum
// phase), its cells stored one by one in the order the device restores them, the audio thread
// running between the stores.
void restore_state(std::vector<Step>& steps, double at_ms) {
  const Change stores[] = {[](BrimletControlState& c) { c.set_custom_factor(8); },
                           order(12),
                           mode(OversamplingMode::Custom),
                           adaa(false),
                           strict(StrictCeiling::HardClip),
                           phase(kMin)};
  for (const Change& store : stores) {
    steps.push_back({at_ms, store});
    at_ms += 0.4;
  }
}

// A round of switches from the default 16x: 4x, 1x, 32x, minimum phase, linear phase, then the
// restored state.
std::vector<Step> round_of_switches() {
  std::vector<Step> steps{{150, mode(OversamplingMode::Balanced)},
                          {250, mode(OversamplingMode::Off)},
                          {350, mode(OversamplingMode::Ultra)},
                          {450, phase(kMin)},
                          {550, phase(kLin)}};
  restore_state(steps, 650);
  return steps;
}

std::vector<Step> custom_factors_and_orders() {
  return {{150, custom(2)},  {250, custom(64)},  {350, phase(kMin)},
          {450, order(6)},   {550, order(12)},   {650, custom(8)},
          {750, custom(32)}, {850, phase(kLin)}, {950, adaa(false)}};
}

// Requests that arrive while an earlier switch still runs: before the new filters are heard,
// during the crossfade, and one that returns to the settings still heard.
std::vector<Step> switches_during_a_switch() {
  return {{150, mode(OversamplingMode::Balanced)},
          {152, mode(OversamplingMode::Off)},
          {160, phase(kMin)},
          {166, phase(kLin)},
          {300, mode(OversamplingMode::Maximum)},
          {301, mode(OversamplingMode::Off)},
          {450, strict(StrictCeiling::Off)},
          {455, mode(OversamplingMode::Quality)},
          {458, strict(StrictCeiling::Limiter)}};
}

struct Case {
  const char* name;
  double tone_hz;
  std::vector<Step> steps;
  std::function<void(BrimletControlState&)> setup = {};
  size_t block = 512;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"a round of switches, 1 kHz", 1000.0, round_of_switches()});
  all.push_back({"a round of switches, 10 kHz", 10000.0, round_of_switches()});
  all.push_back({"a round of switches in 64-frame blocks", 1000.0, round_of_switches(), {}, 64});
  all.push_back({"custom factors, orders and ADAA", 1000.0, custom_factors_and_orders()});
  all.push_back({"switches during a switch", 1000.0, switches_during_a_switch()});
  all.push_back({"bypass monitor", 1000.0, round_of_switches(),
                 [](BrimletControlState& c) { c.set_monitor_mode(MonitorMode::Bypass); }});
  all.push_back({"delta monitor", 1000.0, round_of_switches(),
                 [](BrimletControlState& c) { c.set_monitor_mode(MonitorMode::Delta); }});
  all.push_back({"strict ceiling off", 1000.0, round_of_switches(),
                 [](BrimletControlState& c) { c.set_strict_ceiling(StrictCeiling::Off); }});
  return all;
}

struct Findings {
  double tone_step = 0.0;    // the tone's own largest step
  double steady_step = 0.0;  // the output's largest step before the first change
  double largest_step = 0.0;
  double step_at_ms = 0.0;
  double lowest_window_db = 0.0;  // against the steady level
  double window_at_ms = 0.0;
};

double rms_db(const std::vector<double>& x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t j = from; j < to; ++j) sum += x[j] * x[j];
  return 10.0 * std::log10(std::max(sum / static_cast<double>(to - from), 1e-30));
}

// From `from` on (once the start has settled); the steady level and the signal's own step are
// taken over [from, steady_end), before the first change.
Findings examine(const Signal& in, const Signal& out, size_t from, size_t steady_end) {
  const auto ms = [](size_t frame) { return static_cast<double>(frame) / kRate * 1000.0; };
  Findings f;
  f.lowest_window_db = 1e9;
  for (size_t c = 0; c < out.size(); ++c) {
    for (size_t j = 1; j < in[c].size(); ++j) {
      f.tone_step = std::max(f.tone_step, std::abs(in[c][j] - in[c][j - 1]));
    }
    for (size_t j = from + 1; j < steady_end; ++j) {
      f.steady_step = std::max(f.steady_step, std::abs(out[c][j] - out[c][j - 1]));
    }
  }
  const size_t window = static_cast<size_t>(0.02 * kRate);
  const size_t hop = static_cast<size_t>(0.001 * kRate);
  for (size_t c = 0; c < out.size(); ++c) {
    const std::vector<double>& y = out[c];
    for (size_t j = from + 1; j < y.size(); ++j) {
      const double step = std::abs(y[j] - y[j - 1]);
      if (step > f.largest_step) {
        f.largest_step = step;
        f.step_at_ms = ms(j);
      }
    }
    const double steady = rms_db(y, from, steady_end);
    for (size_t j = from; j + window <= y.size(); j += hop) {
      const double level = rms_db(y, j, j + window) - steady;
      if (level < f.lowest_window_db) {
        f.lowest_window_db = level;
        f.window_at_ms = ms(j);
      }
    }
  }
  return f;
}

// `wide(i)` picks 64-bit samples for the i-th call of the processor.
Findings play(const Case& test, const std::function<bool(size_t)>& wide) {
  ProcessorRig rig(kRate, test.block, 2, test.setup);
  const double end_ms = test.steps.back().at_ms + 150.0;
  const size_t frames = static_cast<size_t>(end_ms / 1000.0 * kRate);
  Signal in(2, std::vector<double>(frames));
  for (size_t c = 0; c < 2; ++c) {
    for (size_t j = 0; j < frames; ++j) {
      // Full scale, the second channel a quarter period later.
      const double t = static_cast<double>(j) / kRate + static_cast<double>(c) / (4 * test.tone_hz);
      in[c][j] = std::sin(2.0 * std::numbers::pi * test.tone_hz * t);
    }
  }
  Signal out = constant(2, frames, 0.0);
  size_t next = 0;
  for (size_t pos = 0, call = 0; pos < frames; ++call) {
    // Changes land between segments, where the audio thread reads the settings.
    while (next < test.steps.size() &&
           static_cast<size_t>(test.steps[next].at_ms / 1000.0 * kRate) <= pos) {
      test.steps[next++].change(*rig.controls);
    }
    size_t n = std::min(test.block - pos % test.block, frames - pos);
    if (next < test.steps.size()) {
      const size_t at = static_cast<size_t>(test.steps[next].at_ms / 1000.0 * kRate);
      n = std::min(n, at - pos);
    }
    const bool ok = wide(call) ? rig.block<double>(in, out, pos, n).ok()
                               : rig.block<float>(in, out, pos, n).ok();
    if (!ok) {
      ADD_FAILURE() << test.name << ": the block at " << pos << " failed";
      break;
    }
    pos += n;
  }
  const size_t first_change = static_cast<size_t>(test.steps.front().at_ms / 1000.0 * kRate);
  return examine(in, out, static_cast<size_t>(0.06 * kRate), first_change);
}

void check_every_case(const char* width, const std::function<bool(size_t)>& wide) {
  for (const Case& test : cases()) {
    const Findings f = play(test, wide);
    // The tone's own step, or the output's where that is smaller (the delta monitor's).
    const double own = std::min(f.tone_step, f.steady_step);
    EXPECT_LE(f.largest_step, 1.5 * own)
        << test.name << " (" << width << "): a step of " << f.largest_step << " at " << f.step_at_ms
        << " ms; the signal's own is " << own;
    EXPECT_GE(f.lowest_window_db, -3.0)
        << test.name << " (" << width << "): 20 ms from " << f.window_at_ms << " ms lie "
        << f.lowest_window_db << " dB below the steady level";
  }
}

TEST(SwitchWhilePlaying, NoStepAndNoDropoutIn32BitSamples) {
  check_every_case("32-bit", [](size_t) { return false; });
}

TEST(SwitchWhilePlaying, NoStepAndNoDropoutIn64BitSamples) {
  check_every_case("64-bit", [](size_t) { return true; });
}

// A host that changes the sample width from one call to the next, also while a switch runs.
TEST(SwitchWhilePlaying, NoStepAndNoDropoutWhenTheSampleWidthAlternates) {
  check_every_case("alternating widths", [](size_t call) { return call % 2 == 1; });
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor::testing
