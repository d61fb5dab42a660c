// Settings that move the latency, changed while a full-scale tone plays: the oversampling
// factor, the filter order, the phase mode, ADAA, the strict ceiling, and a project state
// restored while the processor runs. The output never steps from one sample to the next by
// more than 1.5 times the signal's own largest step, and no 20 ms of it falls more than 3 dB
// below its steady level. The crossfade a switch takes (10 ms) is shorter than a window, so no
// window is excused for lying within it. Within the fade the old and the new output mix, shifted
// by the latency change: a tone whose half period is an odd multiple of that change cancels in
// the middle of the fade, and the shorter windows (1 and 5 ms) dip by as much as the README
// states and no more.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "oversampling/alignment.h"
#include "processor_rig.h"
#include "strict_ceiling/lookahead.h"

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
  double amplitude = 1.0;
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

// The deepest dips a switch may make below the steady level, in RMS over 1 ms and over 5 ms
// windows: what the README states. A crossfade of a signal with its own opposite falls to
// silence in its middle; around that point 1 ms of a 10 ms fade holds at most a tenth of the
// level (-24.8 dB in RMS), 5 ms at most a half (-10.8 dB).
constexpr double kStatedDip1Ms = 25.0;
constexpr double kStatedDip5Ms = 11.0;
// A switch to 1x (whose path is heard after 4 samples) that also moves the strict ceiling from
// or to the Limiter runs the ceiling's 5 ms fade inside the path's 10 ms one: a tone that both
// cancel dips deeper, as the README states too.
constexpr double kBothFadesDip1Ms = 26.0;
constexpr double kBothFadesDip5Ms = 18.0;

struct Findings {
  double tone_step = 0.0;    // the tone's own largest step
  double steady_step = 0.0;  // the output's largest step before the first change
  double largest_step = 0.0;
  double step_at_ms = 0.0;
  // The lowest RMS over windows of 1, 5 and 20 ms against the steady level, in dB, and where.
  std::array<double, 3> lowest_db{};
  std::array<double, 3> lowest_at_ms{};
};

constexpr std::array<double, 3> kWindowsMs = {1.0, 5.0, 20.0};

// From `from` on (once the start has settled); the steady level and the signal's own step are
// taken over [from, steady_end), before the first change. The levels are those of both channels
// together: the second channel carries the tone a quarter period later, so that their power
// together stays constant even over a window shorter than the tone's period.
Findings examine(const Signal& in, const Signal& out, size_t from, size_t steady_end) {
  const auto ms = [](size_t frame) { return static_cast<double>(frame) / kRate * 1000.0; };
  Findings f;
  for (size_t c = 0; c < out.size(); ++c) {
    for (size_t j = 1; j < in[c].size(); ++j) {
      f.tone_step = std::max(f.tone_step, std::abs(in[c][j] - in[c][j - 1]));
    }
    for (size_t j = from + 1; j < steady_end; ++j) {
      f.steady_step = std::max(f.steady_step, std::abs(out[c][j] - out[c][j - 1]));
    }
    for (size_t j = from + 1; j < out[c].size(); ++j) {
      const double step = std::abs(out[c][j] - out[c][j - 1]);
      if (step > f.largest_step) {
        f.largest_step = step;
        f.step_at_ms = ms(j);
      }
    }
  }
  // energy[j]: both channels' energy before frame j.
  const size_t frames = out[0].size();
  std::vector<double> energy(frames + 1, 0.0);
  for (size_t j = 0; j < frames; ++j) {
    double e = 0.0;
    for (const auto& channel : out) e += channel[j] * channel[j];
    energy[j + 1] = energy[j] + e;
  }
  const auto level_db = [&](size_t a, size_t b) {
    const double mean = (energy[b] - energy[a]) / static_cast<double>(b - a);
    return 10.0 * std::log10(std::max(mean, 1e-30));
  };
  const double steady = level_db(from, steady_end);
  for (size_t w = 0; w < kWindowsMs.size(); ++w) {
    const size_t window = static_cast<size_t>(kWindowsMs[w] / 1000.0 * kRate);
    f.lowest_db[w] = 1e9;
    for (size_t j = from; j + window <= frames; ++j) {
      const double level = level_db(j, j + window) - steady;
      if (level < f.lowest_db[w]) {
        f.lowest_db[w] = level;
        f.lowest_at_ms[w] = ms(j);
      }
    }
  }
  return f;
}

// The judgement of every switch: no step beyond `step_factor` times the signal's own, no 20 ms
// more than 3 dB down, no 1 or 5 ms further down than `dips` (dB over 1 and over 5 ms).
void judge(const Findings& f, const std::string& label, double step_factor = 1.5,
           std::array<double, 2> dips = {kStatedDip1Ms, kStatedDip5Ms}) {
  // The tone's own step, or the output's where that is smaller (the delta monitor's).
  const double own = std::min(f.tone_step, f.steady_step);
  EXPECT_LE(f.largest_step, step_factor * own)
      << label << ": a step of " << f.largest_step << " at " << f.step_at_ms
      << " ms; the signal's own is " << own;
  const std::array<double, 3> bounds = {-dips[0], -dips[1], -3.0};
  for (size_t w = 0; w < bounds.size(); ++w) {
    EXPECT_GE(f.lowest_db[w], bounds[w])
        << label << ": " << kWindowsMs[w] << " ms from " << f.lowest_at_ms[w] << " ms lie "
        << f.lowest_db[w] << " dB below the steady level";
  }
}

// `wide(i)` picks 64-bit samples for the i-th call of the processor.
Findings play(const Case& test, const std::function<bool(size_t)>& wide) {
  ProcessorRig rig(kRate, test.block, 2, test.setup);
  const double end_ms = test.steps.back().at_ms + 150.0;
  const size_t frames = static_cast<size_t>(end_ms / 1000.0 * kRate);
  Signal in(2, std::vector<double>(frames));
  for (size_t c = 0; c < 2; ++c) {
    for (size_t j = 0; j < frames; ++j) {
      // The second channel a quarter period later.
      const double t = static_cast<double>(j) / kRate + static_cast<double>(c) / (4 * test.tone_hz);
      in[c][j] = test.amplitude * std::sin(2.0 * std::numbers::pi * test.tone_hz * t);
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
    judge(play(test, wide), std::string(test.name) + " (" + width + ")");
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

// The latency the device reports for the settings: the oversampling cascade and the limiter's
// look-ahead.
uint64_t latency_of(const BrimletControlState& c) {
  uint64_t latency = oversampling::oversampling_latency(
      c.phase_mode() != kLin, oversampling_factor(c.oversampling_mode(), c.custom_factor()),
      c.filter_order());
  if (c.strict_ceiling() == StrictCeiling::Limiter) {
    latency += strict_ceiling::lookahead_samples(kRate);
  }
  return latency;
}

// Each switch with the tone it cancels (whose half period is the latency change), and with 1 and
// 9 kHz. The tone at -12 dBFS, below the clipper's bend, so that nothing but the switch acts on
// it.
TEST(SwitchWhilePlaying, TonesThatCancelDipNoFurtherThanStated) {
  struct Row {
    const char* name;
    Change from;  // from the defaults: 16x linear phase, order 8, Limiter
    Change to;
    // Two fades at once: a tone that cancels in both (the latency change of each an odd
    // multiple of its half period), and the bounds of two fades.
    double both_cancel_hz = 0.0;
  };
  const Change defaults = [](BrimletControlState&) {};
  const Change ultra_minimum = [](BrimletControlState& c) {
    c.set_oversampling_mode(OversamplingMode::Ultra);
    c.set_phase_mode(kMin);
  };
  const Row rows[] = {
      {"16x -> 4x", defaults, mode(OversamplingMode::Balanced)},
      {"4x -> 1x", mode(OversamplingMode::Balanced), mode(OversamplingMode::Off)},
      {"1x -> 32x", mode(OversamplingMode::Off), mode(OversamplingMode::Ultra)},
      {"32x -> minimum phase", mode(OversamplingMode::Ultra), phase(kMin)},
      {"32x minimum -> linear phase", ultra_minimum, phase(kLin)},
      {"64x -> 2x", mode(OversamplingMode::Maximum), custom(2)},
      {"order 8 -> 6, minimum phase", phase(kMin), order(6)},
      {"Limiter -> Off", defaults, strict(StrictCeiling::Off)},
      // 72 samples of 64x linear phase and the Limiter's 24: 1 kHz cancels in both fades.
      {"64x with Limiter -> 1x with Hard Clip, at once", mode(OversamplingMode::Maximum),
       [](BrimletControlState& c) {
         c.set_oversampling_mode(OversamplingMode::Off);
         c.set_strict_ceiling(StrictCeiling::HardClip);
       },
       1000.0},
  };
  for (const Row& row : rows) {
    BrimletControlState before;
    BrimletControlState after;
    row.from(before);
    row.from(after);
    row.to(after);
    const uint64_t a = latency_of(before);
    const uint64_t b = latency_of(after);
    ASSERT_NE(a, b) << row.name;
    const bool both = row.both_cancel_hz > 0.0;
    const double cancelling =
        both ? row.both_cancel_hz : kRate / (2.0 * static_cast<double>(a > b ? a - b : b - a));
    for (const double tone : {cancelling, 1000.0, 9000.0}) {
      const Case test{row.name, tone, {{100.0, row.to}}, row.from, 512, 0.25};
      const Findings f = play(test, [](size_t) { return false; });
      const std::string label = std::string(row.name) + ", " + std::to_string(tone) + " Hz";
      if (both) {
        judge(f, label, 1.1, {kBothFadesDip1Ms, kBothFadesDip5Ms});
      } else {
        judge(f, label, 1.1);
      }
      // The tone does cancel: the words that such tones dip are not idle.
      if (tone == cancelling) {
        EXPECT_LT(f.lowest_db[0], -15.0) << label;
      }
    }
  }
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor::testing
