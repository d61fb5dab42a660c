// Settings that move the latency, changed while a full-scale tone plays: the oversampling
// factor, the filter order, the phase mode, ADAA, the strict ceiling, and a project state
// restored while the processor runs. The output never steps from one sample to the next by
// more than 1.5 times the signal's own largest step, and no 20 ms of it falls more than 3 dB
// below its steady level. The crossfade a switch takes (10 ms) is shorter than a window, so no
// window is excused for lying within it. Within the fade the old and the new output mix, shifted
// by the latency change: a tone whose half period is an odd multiple of that change cancels in
// the middle of the fade, and the shorter windows (1 and 5 ms) of each channel dip by no more
// than the README states; the worst cases it names dip as deep as it says.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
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
  double rate = 48000.0;
  double phase = 0.0;  // the tone's phase at the first frame, in periods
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

// The deepest dips a switch may make below the steady level of one channel (a mono tone), in
// RMS over 1 ms and over 5 ms windows, the worst over the tone's frequency and its phase at the
// switch: what the README states. A crossfade of a tone with its own opposite falls to silence
// in its middle; a window that holds many periods keeps a tenth of the level over 1 ms of a
// 10 ms fade (-24.8 dB), a half over 5 ms (-10.8 dB). A window shorter than a period holds less
// where the tone crosses zero near the silent point, and a tone a little off the one that
// cancels, whose phase turns through the middle of the fade, stays near a zero crossing longer:
// the low tones of the largest latency changes dip deepest (the cases below).
constexpr double kStatedDip1Ms = 45.5;
constexpr double kStatedDip5Ms = 12.5;
// A switch to 1x (whose path is heard after 4 samples) that also moves the strict ceiling from
// or to the Limiter runs the ceiling's 5 ms fade inside the path's 10 ms one: a tone that both
// cancel dips deeper over 5 ms, as the README states too.
constexpr double kBothFadesDip5Ms = 18.0;

struct Findings {
  double tone_step = 0.0;    // the tone's own largest step
  double steady_step = 0.0;  // the output's largest step before the first change
  double largest_step = 0.0;
  double step_at_ms = 0.0;
  // The lowest RMS of one channel over windows of 1, 5 and 20 ms against that channel's steady
  // level, in dB, where, and in which channel.
  std::array<double, 3> lowest_db{1e9, 1e9, 1e9};
  std::array<double, 3> lowest_at_ms{};
  std::array<size_t, 3> lowest_channel{};
};

constexpr std::array<double, 3> kWindowsMs = {1.0, 5.0, 20.0};

// From `from` on (once the start has settled); the steady level and the signal's own step are
// taken over [from, steady_end), before the first change. Each channel is judged on its own, as
// a mono tone would be heard: a window shorter than the tone's period holds a part of it whose
// level depends on where the window lies, and the fade's deepest point may fall on a zero
// crossing.
Findings examine(const Signal& in, const Signal& out, size_t from, size_t steady_end, double rate) {
  const auto ms = [rate](size_t frame) { return static_cast<double>(frame) / rate * 1000.0; };
  Findings f;
  const size_t frames = out[0].size();
  std::vector<double> energy(frames + 1);  // energy[j]: the channel's energy before frame j
  for (size_t c = 0; c < out.size(); ++c) {
    for (size_t j = 1; j < in[c].size(); ++j) {
      f.tone_step = std::max(f.tone_step, std::abs(in[c][j] - in[c][j - 1]));
    }
    for (size_t j = from + 1; j < steady_end; ++j) {
      f.steady_step = std::max(f.steady_step, std::abs(out[c][j] - out[c][j - 1]));
    }
    for (size_t j = from + 1; j < frames; ++j) {
      const double step = std::abs(out[c][j] - out[c][j - 1]);
      if (step > f.largest_step) {
        f.largest_step = step;
        f.step_at_ms = ms(j);
      }
    }
    energy[0] = 0.0;
    for (size_t j = 0; j < frames; ++j) energy[j + 1] = energy[j] + out[c][j] * out[c][j];
    const auto level_db = [&](size_t a, size_t b) {
      const double mean = (energy[b] - energy[a]) / static_cast<double>(b - a);
      return 10.0 * std::log10(std::max(mean, 1e-30));
    };
    const double steady = level_db(from, steady_end);
    for (size_t w = 0; w < kWindowsMs.size(); ++w) {
      const auto window = static_cast<size_t>(kWindowsMs[w] / 1000.0 * rate);
      for (size_t j = from; j + window <= frames; ++j) {
        const double level = level_db(j, j + window) - steady;
        if (level < f.lowest_db[w]) {
          f.lowest_db[w] = level;
          f.lowest_at_ms[w] = ms(j);
          f.lowest_channel[w] = c;
        }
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
        << label << ": " << kWindowsMs[w] << " ms from " << f.lowest_at_ms[w] << " ms of channel "
        << f.lowest_channel[w] << " lie " << f.lowest_db[w] << " dB below the steady level";
  }
}

// `wide(i)` picks 64-bit samples for the i-th call of the processor.
Findings play(const Case& test, const std::function<bool(size_t)>& wide) {
  const double rate = test.rate;
  const auto frame_at = [rate](double ms) { return static_cast<size_t>(ms / 1000.0 * rate); };
  ProcessorRig rig(rate, test.block, 2, test.setup);
  const size_t frames = frame_at(test.steps.back().at_ms + 150.0);
  Signal in(2, std::vector<double>(frames));
  for (size_t c = 0; c < 2; ++c) {
    for (size_t j = 0; j < frames; ++j) {
      // The second channel a quarter period later.
      const double periods =
          static_cast<double>(j) / rate * test.tone_hz + test.phase + 0.25 * static_cast<double>(c);
      in[c][j] = test.amplitude * std::sin(2.0 * std::numbers::pi * periods);
    }
  }
  Signal out = constant(2, frames, 0.0);
  size_t next = 0;
  for (size_t pos = 0, call = 0; pos < frames; ++call) {
    // Changes land between segments, where the audio thread reads the settings.
    while (next < test.steps.size() && frame_at(test.steps[next].at_ms) <= pos) {
      test.steps[next++].change(*rig.controls);
    }
    size_t n = std::min(test.block - pos % test.block, frames - pos);
    if (next < test.steps.size()) {
      const size_t at = frame_at(test.steps[next].at_ms);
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
  return examine(in, out, frame_at(60.0), frame_at(test.steps.front().at_ms), rate);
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
uint64_t latency_of(const BrimletControlState& c, double rate) {
  uint64_t latency = oversampling::oversampling_latency(
      c.phase_mode() != kLin, oversampling_factor(c.oversampling_mode(), c.custom_factor()),
      c.filter_order());
  if (c.strict_ceiling() == StrictCeiling::Limiter) {
    latency += strict_ceiling::lookahead_samples(rate);
  }
  return latency;
}

// A switch while a tone at -12 dBFS plays, below the clipper's bend, so that nothing but the
// switch acts on it.
struct Switch {
  const char* name;
  Change from;  // from the defaults: 16x linear phase, order 8, Limiter
  Change to;
  bool both_fades = false;  // moves the strict ceiling from or to the Limiter as well
};

// The tone switched at 100 ms, played from each of `phases` (its phase at the first frame, in
// periods; the second channel a quarter period later), each judged: no step, no window below the
// stated bounds. Answers the deepest dips over 1 and over 5 ms.
std::array<double, 2> play_switch(const Switch& s, double rate, double tone,
                                  std::initializer_list<double> phases) {
  std::array<double, 2> deepest{0.0, 0.0};
  for (const double phase : phases) {
    const Case test{s.name, tone, {{100.0, s.to}}, s.from, 512, 0.25, rate, phase};
    const Findings f = play(test, [](size_t) { return false; });
    std::ostringstream label;
    label << s.name << ", " << tone << " Hz from phase " << phase << " at " << rate << " Hz";
    judge(f, label.str(), 1.1, {kStatedDip1Ms, s.both_fades ? kBothFadesDip5Ms : kStatedDip5Ms});
    deepest = {std::min(deepest[0], f.lowest_db[0]), std::min(deepest[1], f.lowest_db[1])};
  }
  return deepest;
}

const Change kDefaults = [](BrimletControlState&) {};
// The largest latency change of one fade, 72 samples: the lowest tone that cancels.
const Switch kOffToMaximum{"1x -> 64x", mode(OversamplingMode::Off),
                           mode(OversamplingMode::Maximum)};
// 72 samples of 64x linear phase and the Limiter's 24: at 48 kHz 1 kHz cancels in both.
const Switch kBothFades{"64x with Limiter -> 1x with Hard Clip, at once",
                        mode(OversamplingMode::Maximum),
                        [](BrimletControlState& c) {
                          c.set_oversampling_mode(OversamplingMode::Off);
                          c.set_strict_ceiling(StrictCeiling::HardClip);
                        },
                        true};

// Each switch with the tone it cancels (whose half period is the latency change) at 48 and
// 44.1 kHz, and with 1 and 9 kHz at 48 kHz. How deep a window shorter than a period falls depends
// on the tone's phase where the fade cancels it: the tone that cancels is played from 4 phases,
// 8 with the second channel, in steps of a sixteenth of a period: as good as 16, since a tone and
// its opposite dip alike.
TEST(SwitchWhilePlaying, TonesThatCancelDipNoFurtherThanStated) {
  const Change ultra_minimum = [](BrimletControlState& c) {
    c.set_oversampling_mode(OversamplingMode::Ultra);
    c.set_phase_mode(kMin);
  };
  const Switch switches[] = {
      {"16x -> 4x", kDefaults, mode(OversamplingMode::Balanced)},
      {"4x -> 1x", mode(OversamplingMode::Balanced), mode(OversamplingMode::Off)},
      {"1x -> 32x", mode(OversamplingMode::Off), mode(OversamplingMode::Ultra)},
      kOffToMaximum,
      {"64x -> 1x", mode(OversamplingMode::Maximum), mode(OversamplingMode::Off)},
      {"16x -> minimum phase", kDefaults, phase(kMin)},
      {"16x minimum -> linear phase", phase(kMin), phase(kLin)},
      {"32x -> minimum phase", mode(OversamplingMode::Ultra), phase(kMin)},
      {"32x minimum -> linear phase", ultra_minimum, phase(kLin)},
      {"64x -> 2x", mode(OversamplingMode::Maximum), custom(2)},
      {"order 8 -> 6, minimum phase", phase(kMin), order(6)},
      {"Limiter -> Off", kDefaults, strict(StrictCeiling::Off)},
      kBothFades,
  };
  for (const double rate : {48000.0, 44100.0}) {
    for (const Switch& s : switches) {
      BrimletControlState before;
      BrimletControlState after;
      s.from(before);
      s.from(after);
      s.to(after);
      const uint64_t a = latency_of(before, rate);
      const uint64_t b = latency_of(after, rate);
      ASSERT_NE(a, b) << s.name;
      const double cancelling =
          s.both_fades ? 1000.0 : rate / (2.0 * static_cast<double>(a > b ? a - b : b - a));
      const auto deepest = play_switch(s, rate, cancelling, {0.0, 1.0 / 16, 2.0 / 16, 3.0 / 16});
      // The tone does cancel: the words that such tones dip are not idle.
      EXPECT_LT(deepest[0], -15.0) << s.name << ", " << cancelling << " Hz at " << rate << " Hz";
      if (rate == 48000.0) {
        for (const double tone : {1000.0, 9000.0}) {
          if (tone != cancelling) play_switch(s, rate, tone, {0.0});
        }
      }
    }
  }
}

// The worst cases the README names, each played at the tone and from the phase where it was
// found (over the tone's frequency and phase and over every switch): each dips as deep as the
// README says, to 0.1 dB.
TEST(SwitchWhilePlaying, TheWorstCasesDipAsStated) {
  const Switch maximum_to_balanced_minimum_order_12{
      "64x -> 4x minimum phase, order 12", mode(OversamplingMode::Maximum),
      [](BrimletControlState& c) {
        c.set_oversampling_mode(OversamplingMode::Balanced);
        c.set_phase_mode(kMin);
        c.set_filter_order(12);
      }};
  struct Row {
    Switch s;
    double rate;
    double tone;
    double phase;
    size_t window;  // 0: 1 ms, 1: 5 ms
    double stated_db;
  };
  const Row rows[] = {
      {kOffToMaximum, 44100.0, 288.2, 74.0 / 512, 0, -44.9},
      {kOffToMaximum, 48000.0, 316.1, 108.0 / 512, 0, -43.1},
      {maximum_to_balanced_minimum_order_12, 44100.0, 343.3, 145.0 / 512, 1, -12.3},
      {kBothFades, 48000.0, 1007.4, 81.0 / 512, 1, -17.5},
  };
  for (const Row& row : rows) {
    const auto deepest = play_switch(row.s, row.rate, row.tone, {row.phase});
    EXPECT_NEAR(deepest[row.window], row.stated_db, 0.1)
        << row.s.name << ", " << row.tone << " Hz at " << row.rate << " Hz over "
        << kWindowsMs[row.window] << " ms";
  }
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor::testing
