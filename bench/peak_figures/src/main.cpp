// Prints the figures the user guide gives on peaks, the top octave and ADAA at 1x, each with the
// material, the settings and the modes it was measured in, and last the figures as the guide
// words them. With --check it also reads the guide's and the hover help's texts in every
// language and fails unless each gives exactly the figures the measurements stand behind.
// Usage: peak_figures_bench [--quick] [--check RESOURCES] [--base-rate-sweep] [BUNDLE.clap]
//   --quick: for the test suite: a four-second excerpt of the test mix (the "up to" amounts
//            then hold on less material), a smaller 1x grid and a slice of the drive sweep at 1x,
//            the top octave at 20 kHz only, and the Bypass monitor in the default mode only;
//            every mode otherwise as in the full run.
//   --base-rate-sweep: only the drive sweep of ADAA at 1x across the full-clip level, in full.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "parameters/conversions.h"
#include "src/base_rate_alias.h"
#include "src/figures.h"
#include "src/guide_check.h"
#include "src/headroom_search.h"
#include "src/material.h"
#include "src/modes.h"
#include "src/processor_run.h"
#include "src/reference_peak.h"

namespace {

using namespace peak_figures;
using brimlet_core_device::parameters::BrimletParamId;
using brimlet_core_device::parameters::MonitorMode;
using brimlet_core_device::parameters::OversamplingMode;
using brimlet_core_device::parameters::PhaseMode;
using brimlet_core_device::parameters::StrictCeiling;

double normalized_db(BrimletParamId row, double db) {
  return brimlet_core_device::parameters::decibel_to_normalized(row, db);
}

// What the guide quotes, gathered from the measurements below.
struct Guide {
  double adaa_1x_gain_db = 1e9;   // least lowering of the strongest alias by ADAA at 1x
  double adaa_1x_excess_db = -1e9;  // most raising of it anywhere on the 1x grid and sweep
  double adaa_1x_peak = 0.0;      // largest sample of the 1x grid and sweep past its ceiling
  double true_peak_over[2][2] = {};  // [limiter, hard clip][driven 6 dB, 12 dB], by the meter
  double headroom_fine[2] = {};      // finer estimate at the advised ceilings, 6 dB, 12 dB
  double headroom_meter[2] = {};     // the meter at the same ceilings
  double sample_over[2][2] = {};     // [ceiling -3 dB, -6 dB][linear, minimum], 2x to 64x
  double sample_over_1x = -1e9;
  double under_read = 0.0;
  std::string under_read_where;
  double top_octave[2][5] = {};  // [48 kHz, 44.1 kHz][2x, 4x, 8x, 16x, 32x-64x], the most lost
  double bypass_peak[2] = {1e9, -1e9};                        // least and most over the modes

  // Keeps how far the meter read below the finer estimate on one render (both in dBTP) when it
  // is the most so far.
  void read_low(const clap_render::AudioData& out, const std::string& what) {
    const double low = to_db(reference_true_peak(out)) - to_db(meter_true_peak(out));
    if (low > under_read) {
      under_read = low;
      under_read_where = what;
    }
  }
};

// Rounded up to 0.1 dB (a negative zero, from an amount that rounds to none, reads as 0.0).
double up(double db) { return std::ceil(db * 10.0 - 1e-9) / 10.0 + 0.0; }

// The first `seconds` of `audio`.
clap_render::AudioData excerpt(const clap_render::AudioData& audio, double seconds) {
  clap_render::AudioData out = audio;
  const auto frames = std::min(out.frame_count(), static_cast<std::size_t>(seconds * audio.sample_rate));
  for (auto& channel : out.channels) channel.resize(frames);
  return out;
}

// The processor's output for `input` in `mode`, after `settings` set the rest.
clap_render::AudioData run_in_mode(const clap_render::AudioData& input, const Mode& mode,
                                   const std::function<void(Controls&)>& settings) {
  return run_processor(input, [&](Controls& c) {
    use_mode(c, mode);
    settings(c);
  });
}

struct Tone1x {
  double hz;
  double level_db;
  double drive_db;
  double curve;
  double clean_below_db;
  bool soft_clip;
};

void adaa_at_1x(bool quick, Guide& guide) {
  fmt::print(
      "\nADAA at 1x (Oversampling Off), strict ceiling Off, ceiling 0 dB, the processor itself, "
      "1.1 s of each tone; strongest alias in dB against the tone, ADAA on / off\n");
  std::vector<double> tones{997.0, 7001.0, 11003.0, 15013.0, 19001.0};
  std::vector<double> levels{-1.0, -6.0};
  std::vector<double> cleans{-3.0, -24.0};
  if (quick) {
    tones = {997.0, 7001.0, 19001.0};
    levels = {-1.0};
    cleans = {-3.0};
  }
  for (double hz : tones) {
    for (double level : levels) {
      const auto in = tone(hz, level, 1.1);
      for (double drive : {0.0, 6.0, 12.0}) {
        for (double curve : {-100.0, 0.0, 100.0}) {
          for (double clean : cleans) {
            for (bool soft : {true, false}) {
              double alias[2];
              for (bool adaa : {true, false}) {
                const auto out = run_processor(in, [&](Controls& c) {
                  c.set_oversampling_mode(OversamplingMode::Off);
                  c.set_strict_ceiling(StrictCeiling::Off);
                  c.set_adaa_enabled(adaa);
                  c.store(BrimletParamId::SoftClipEnable, soft ? 1.0 : 0.0);
                  c.store(BrimletParamId::InputGain, normalized_db(BrimletParamId::InputGain, drive));
                  c.store(BrimletParamId::CleanBelow,
                          normalized_db(BrimletParamId::CleanBelow, clean));
                  c.store(BrimletParamId::Curve,
                          brimlet_core_device::parameters::bipolar_to_normalized(
                              BrimletParamId::Curve, curve));
                });
                alias[adaa ? 0 : 1] = -strongest_alias_db(out, hz);
                guide.adaa_1x_peak = std::max(guide.adaa_1x_peak, to_db(sample_peak(out)));
              }
              guide.adaa_1x_excess_db = std::max(guide.adaa_1x_excess_db, alias[0] - alias[1]);
              if (hz == 7001.0 && level == -1.0 && drive == 12.0 && curve == 0.0 && clean == -3.0) {
                guide.adaa_1x_gain_db = std::min(guide.adaa_1x_gain_db, alias[1] - alias[0]);
              }
              fmt::print("  {:5.0f} Hz {:+3.0f} dBFS drive {:2.0f} curve {:+4.0f} clean {:+3.0f} "
                         "soft {:3}: {:6.1f} / {:6.1f}\n",
                         hz, level, drive, curve, clean, soft ? "on" : "off", alias[0], alias[1]);
            }
          }
        }
      }
    }
  }
  fmt::print("  largest sample {:+.2f} dBFS; ADAA raises the strongest alias by at most {:.2f} dB "
             "and lowers it by at least {:.2f} dB at 7001 Hz -1 dBFS driven 12 dB\n",
             guide.adaa_1x_peak, guide.adaa_1x_excess_db, guide.adaa_1x_gain_db);
}

void true_peaks(const clap_render::AudioData& mix, Guide& guide) {
  fmt::print(
      "\nTrue peaks past the ceiling: the test mix through the render tool, 16x linear "
      "phase (the defaults); true peak as the render tool reads it [finer estimate]\n");
  const char* modes[] = {"limiter", "hard_clip"};
  for (int m = 0; m < 2; ++m) {
    for (int d = 0; d < 2; ++d) {
      const double drive = d == 0 ? 6.0 : 12.0;
      for (double ceiling : {0.0, -1.0}) {
        const auto out = render(mix, {"quality", "linear_phase", modes[m], drive, ceiling});
        const double meter = to_db(meter_true_peak(out));
        const double fine = to_db(reference_true_peak(out));
        guide.true_peak_over[m][d] = std::max(guide.true_peak_over[m][d], meter - ceiling);
        guide.read_low(out, fmt::format("{} +{} dB, ceiling {} dB", modes[m], drive, ceiling));
        fmt::print(
            "  {:9} Input Gain +{:2.0f} dB, ceiling {:+.0f} dB: {:+.2f} dBTP [{:+.2f}], "
            "{:+.2f} dB [{:+.2f}] past the ceiling\n",
            modes[m], drive, ceiling, meter, fine, meter - ceiling, fine - ceiling);
      }
    }
  }
}

// The ceilings the guide advises for a loud master, driven 6 and 12 dB.
constexpr double kAdvisedCeiling[2] = {-1.5, -2.0};

void headroom(const clap_render::AudioData& mix, bool quick, Guide& guide) {
  fmt::print(
      "\nHeadroom for 0 dBTP: the test mix, 16x linear phase, Limiter\n");
  for (int d = 0; d < 2; ++d) {
    const double drive = d == 0 ? 6.0 : 12.0;
    const auto at = [&](double ceiling) {
      return render(mix, {"quality", "linear_phase", "limiter", drive, ceiling});
    };
    const auto advised = at(kAdvisedCeiling[d]);
    guide.headroom_fine[d] = to_db(reference_true_peak(advised));
    guide.headroom_meter[d] = to_db(meter_true_peak(advised));
    fmt::print("  Input Gain +{:2.0f} dB, ceiling {:.1f} dB: {:+.2f} dBTP, {:+.2f} by the finer "
               "estimate\n",
               drive, kAdvisedCeiling[d], guide.headroom_meter[d], guide.headroom_fine[d]);
    if (quick) continue;
    const double by_meter =
        highest_ceiling([&](double c) { return meter_true_peak(at(c)) < 1.0; });
    const double by_fine =
        highest_ceiling([&](double c) { return reference_true_peak(at(c)) < 1.0; });
    fmt::print("  Input Gain +{:2.0f} dB: highest ceiling (0.1 dB steps) under 0 dBTP {:.1f} dB "
               "by the render tool's meter, {:.1f} dB by the finer estimate\n",
               drive, by_meter, by_fine);
  }
}

void sample_peaks_with_strict_ceiling_off(const clap_render::AudioData& mix, Guide& guide) {
  fmt::print(
      "\nSample peaks past the ceiling with the strict ceiling Off: the test mix through the "
      "processor, Input Gain +6 dB, in every mode; past a -3 dB / -6 dB ceiling\n");
  for (const Mode& mode : every_mode()) {
    std::string line;
    for (int c = 0; c < 2; ++c) {
      const double ceiling = c == 0 ? -3.0 : -6.0;
      const auto out = run_in_mode(mix, mode, [&](Controls& k) {
        k.set_strict_ceiling(StrictCeiling::Off);
        k.store(BrimletParamId::InputGain, normalized_db(BrimletParamId::InputGain, 6.0));
        k.store(BrimletParamId::Ceiling, normalized_db(BrimletParamId::Ceiling, ceiling));
      });
      const double over = to_db(sample_peak(out)) - ceiling;
      double& largest = mode.factor == 1 ? guide.sample_over_1x
                                         : guide.sample_over[c][mode.minimum_phase ? 1 : 0];
      largest = std::max(largest, over);
      guide.read_low(out, fmt::format("{}, strict ceiling off, ceiling {} dB", mode.label(), ceiling));
      line += fmt::format("  {:+.2f}", over);
    }
    fmt::print("  {:22}{}\n", mode.label(), line);
  }
}

void minimum_phase_top_octave(bool quick, Guide& guide) {
  fmt::print(
      "\nTop octave of minimum phase: a -20 dBFS sine through the processor (below the "
      "knee), level out against in; ADAA on [off], filter orders 6 / 8 / 10 / 12\n");
  for (int r = 0; r < 2; ++r) {
    const double rate = r == 0 ? 48000.0 : 44100.0;
    for (uint32_t factor : {2u, 4u, 8u, 16u, 32u, 64u}) {
      const int slot = factor <= 16 ? static_cast<int>(std::log2(factor)) - 1 : 4;
      std::string line;
      for (double hz : {10000.0, 15000.0, 20000.0}) {
        if (quick && hz != 20000.0) continue;
        const auto in = tone(hz, -20.0, 0.5, rate);
        const std::size_t from = in.frame_count() / 2;
        line += fmt::format("  {:.0f} kHz", hz / 1000.0);
        for (uint32_t order : {6u, 8u, 10u, 12u}) {
          for (bool adaa : {true, false}) {
            if (!adaa && quick) continue;
            const auto out = run_in_mode(in, {factor, true, order}, [&](Controls& c) {
              c.set_adaa_enabled(adaa);
              c.set_strict_ceiling(StrictCeiling::Off);
            });
            const double change = to_db(rms(out, from) / rms(in, from));
            if (adaa && hz == 20000.0) {
              guide.top_octave[r][slot] = std::max(guide.top_octave[r][slot], -change);
            }
            line += adaa ? fmt::format(" {:+.2f}", change) : fmt::format(" [{:+.2f}]", change);
          }
        }
      }
      fmt::print("  {:.1f} kHz, {:2}x:{}\n", rate / 1000.0, factor, line);
    }
  }
}

void bypass_with_loudness_match(const clap_render::AudioData& mix, bool quick, Guide& guide) {
  fmt::print(
      "\nBypass monitor with loudness match: the test mix through the processor as a host "
      "plays it, Input Gain +6 dB, ceiling -1 dB; Monitoring Off for 5 s, then Bypass; sample "
      "peak processed / in Bypass (the input itself peaks at {:+.2f} dBFS)\n",
      to_db(sample_peak(mix)));
  const std::size_t switch_at = static_cast<std::size_t>(5.0 * mix.sample_rate);
  std::vector<Mode> modes = every_mode();
  if (quick) modes = {{16, false, 8}};
  for (const Mode& mode : modes) {
    if (mode.minimum_phase && mode.filter_order != 8) continue;
    const auto out = run_processor(
        mix,
        [&](Controls& c) {
          use_mode(c, mode);
          c.store(BrimletParamId::InputGain, normalized_db(BrimletParamId::InputGain, 6.0));
          c.store(BrimletParamId::Ceiling, normalized_db(BrimletParamId::Ceiling, -1.0));
          c.set_loudness_match_enabled(true);
        },
        [&](Controls& c, std::size_t frame) {
          c.set_monitor_mode(frame >= switch_at ? MonitorMode::Bypass : MonitorMode::Off);
        });
    double processed = 0.0;
    double bypassed = 0.0;
    for (const auto& channel : out.channels) {
      for (std::size_t i = 0; i < channel.size(); ++i) {
        // Half a second after the switch the crossfade is long over.
        const double a = std::fabs(channel[i]);
        if (i < switch_at) processed = std::max(processed, a);
        if (i >= switch_at + static_cast<std::size_t>(mix.sample_rate / 2))
          bypassed = std::max(bypassed, a);
      }
    }
    guide.bypass_peak[0] = std::min(guide.bypass_peak[0], to_db(bypassed));
    guide.bypass_peak[1] = std::max(guide.bypass_peak[1], to_db(bypassed));
    fmt::print("  {:22}  {:+.2f} / {:+.2f} dBFS\n", mode.label(), to_db(processed), to_db(bypassed));
  }
}

void print_guide(const Guide& g) {
  fmt::print(
      "\nThe render tool's true-peak meter against the finer estimate on the clipped "
      "renders above: at most {:.2f} dB low ({})\n",
      g.under_read, g.under_read_where);
  fmt::print("\nAs the guide gives them (\"up to\" amounts rounded up to 0.1 dB):\n");
  fmt::print(
      "  ADAA at 1x lowers the strongest alias of the 7 kHz tone driven 12 dB by about {:.0f} dB "
      "and raises no alias on the grid or the drive sweep by more than {:.1f} dB\n",
      std::floor(g.adaa_1x_gain_db), up(g.adaa_1x_excess_db));
  fmt::print(
      "  true peaks past the ceiling (16x linear), driven 6 dB: up to {:.1f} dB with the "
      "Limiter, {:.1f} dB with Hard Clip; driven 12 dB: up to {:.1f} dB and {:.1f} dB\n",
      up(g.true_peak_over[0][0]), up(g.true_peak_over[1][0]), up(g.true_peak_over[0][1]),
      up(g.true_peak_over[1][1]));
  fmt::print(
      "  at a ceiling of -1.5 dB driven 6 dB {:+.2f} dBTP by the finer estimate, at -2 dB "
      "driven 12 dB {:+.2f} dBTP\n",
      g.headroom_fine[0], g.headroom_fine[1]);
  fmt::print(
      "  strict ceiling Off: at 1x {:+.2f} dB; from 2x to 64x up to {:.1f} dB in linear "
      "phase and {:.1f} dB in minimum phase past a -3 dB ceiling, {:.1f} dB and {:.1f} dB "
      "past a -6 dB ceiling\n",
      g.sample_over_1x, up(g.sample_over[0][0]), up(g.sample_over[0][1]),
      up(g.sample_over[1][0]), up(g.sample_over[1][1]));
  fmt::print("  the true-peak readout up to {:.1f} dB low on clipped material\n", up(g.under_read));
  fmt::print(
      "  minimum phase with ADAA at 20 kHz (the most lost over the filter orders): 48 kHz "
      "{:.2f} dB at 2x, {:.2f} dB at 4x, {:.2f} at 8x, {:.2f} at 16x, {:.2f} from 32x; 44.1 kHz "
      "{:.2f}, {:.2f}, {:.2f}, {:.2f}, {:.2f}\n",
      g.top_octave[0][0], g.top_octave[0][1], g.top_octave[0][2], g.top_octave[0][3],
      g.top_octave[0][4], g.top_octave[1][0], g.top_octave[1][1], g.top_octave[1][2],
      g.top_octave[1][3], g.top_octave[1][4]);
  fmt::print("  the Bypass monitor with loudness match peaked at {:+.2f} to {:+.2f} dBFS\n",
             g.bypass_peak[0], g.bypass_peak[1]);
}

// A figure and whether the measurements bear it out.
Claim checked(double value, const char* unit, bool holds, std::string measured) {
  Claim c;
  c.figure.value = value;
  c.figure.unit = unit;
  c.holds = holds;
  c.measured = std::move(measured);
  return c;
}

Claim setting(double value, const char* unit) { return checked(value, unit, true, ""); }

// An "up to" amount: holds when nothing measured passed it.
Claim up_to(double value, const char* unit, double measured) {
  return checked(value, unit, measured <= value + 1e-9, fmt::format("measured {:.3f}", measured));
}

// A figure given to one decimal: holds when the measurement rounds to it.
Claim about(double value, const char* unit, double measured, double step) {
  return checked(value, unit, std::fabs(measured - value) <= step / 2.0 + 1e-9,
                 fmt::format("measured {:.3f}", measured));
}

// What each text of the guide and the hover help gives, against the measurements.
std::vector<TextClaims> claims(const Guide& g) {
  std::vector<std::string> past_ceiling_at_1x;
  // The ceilings are 32-bit samples: a ten-thousandth of a decibel is their rounding.
  if (g.adaa_1x_peak > 1e-4 || g.sample_over_1x > 1e-4) {
    past_ceiling_at_1x.push_back(fmt::format(
        "at 1x a sample passed the ceiling by {:.3f} dB", std::max(g.adaa_1x_peak, g.sample_over_1x)));
  }
  std::vector<TextClaims> texts;
  // The ADAA gain at 1x is given to the whole decibel, as "about".
  const Claim adaa_gain = checked(5.0, "dB", g.adaa_1x_gain_db >= 5.0 && g.adaa_1x_gain_db < 6.0,
                                  fmt::format("measured {:.2f}", g.adaa_1x_gain_db));
  texts.push_back({"adaa.1",
                   {setting(7.0, "kHz"), setting(12.0, "dB"), adaa_gain,
                    up_to(0.5, "dB", g.adaa_1x_excess_db)},
                   past_ceiling_at_1x});
  texts.push_back({"hover.adaa", {setting(7.0, "kHz"), setting(12.0, "dB"), adaa_gain}});
  // The filter order changes none of these: each is the most lost over the four orders.
  texts.push_back({"phase-mode.2",
                   {setting(48.0, "kHz"), setting(20.0, "kHz"), setting(44.1, "kHz"),
                    about(2.0, "dB", g.top_octave[0][0], 0.1),
                    about(0.5, "dB", g.top_octave[0][1], 0.1),
                    about(0.1, "dB", g.top_octave[0][2], 0.1),
                    about(2.4, "dB", g.top_octave[1][0], 0.1),
                    about(0.6, "dB", g.top_octave[1][1], 0.1),
                    about(0.1, "dB", g.top_octave[1][2], 0.1),
                    checked(0.1, "dB",
                            std::max({g.top_octave[0][3], g.top_octave[0][4], g.top_octave[1][3],
                                      g.top_octave[1][4]}) < 0.1,
                            "16x or more lost 0.1 dB or more")}});
  texts.push_back({"strict-ceiling.2",
                   {setting(6.0, "dB"), setting(-3.0, "dB"), setting(-6.0, "dB"),
                    up_to(2.1, "dB", g.sample_over[0][0]), up_to(3.7, "dB", g.sample_over[0][1]),
                    up_to(2.7, "dB", g.sample_over[1][0]), up_to(5.0, "dB", g.sample_over[1][1])},
                   past_ceiling_at_1x});
  texts.push_back(
      {"strict-ceiling.5",
       {setting(16.0, "kHz"), setting(0.0, "dBFS"), setting(6.0, "dB"), setting(12.0, "dB"),
        setting(6.0, "dB"), setting(12.0, "dB"), up_to(0.9, "dB", g.true_peak_over[0][0]),
        up_to(1.3, "dB", g.true_peak_over[1][0]), up_to(1.7, "dB", g.true_peak_over[0][1]),
        up_to(2.3, "dB", g.true_peak_over[1][1]),
        setting(0.0, "dBTP"),
        checked(-1.5, "dB", g.headroom_fine[0] < 0.0 && g.headroom_meter[0] < 0.0,
                fmt::format("{:+.2f} dBTP by the finer estimate", g.headroom_fine[0])),
        checked(-2.0, "dB", g.headroom_fine[1] < 0.0 && g.headroom_meter[1] < 0.0,
                fmt::format("{:+.2f} dBTP by the finer estimate", g.headroom_fine[1]))}});
  texts.push_back({"hover.strict-ceiling", {up_to(2.3, "dB", g.true_peak_over[1][1])}});
  texts.push_back({"meters.5", {up_to(0.6, "dB", g.under_read)}});
  // The quick run measures the Bypass monitor in the default mode only, on the whole mix.
  const Claim bypass = up_to(5.1, "dBFS", g.bypass_peak[1]);
  texts.push_back({"monitoring.loudness-match",
                   {setting(24.0, "dB"), setting(0.0, "dBFS"), setting(6.0, "dB"),
                    setting(-1.0, "dB"), bypass}});
  texts.push_back({"hover.monitoring",
                   {checked(0.0, "dBFS", g.bypass_peak[1] > 0.0, "no peak past 0 dBFS in Bypass")}});
  return texts;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    bool quick = false;
    bool sweep_only = false;
    std::string resources;
    std::string bundle = BRIMLET_PRO_BUNDLE_PATH;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--quick") {
        quick = true;
      } else if (arg == "--base-rate-sweep") {
        sweep_only = true;
      } else if (arg == "--check" && i + 1 < argc) {
        resources = argv[++i];
      } else {
        bundle = arg;
      }
    }
    if (sweep_only) {
      print_sweep(base_rate_sweep(false), false);
      return 0;
    }
    use_bundle(bundle);
    const clap_render::AudioData whole = dense_mix();
    const clap_render::AudioData mix = quick ? excerpt(whole, 4.0) : whole;
    fmt::print(
        "The test mix: clap-render's test signal (kick drums, bass, lead, noise bursts) "
        "under sawtooth chords and sixteenth-note hi-hats up to 16 kHz, 48 kHz stereo, sample "
        "peak {:+.2f} dBFS, true peak {:+.2f} dBTP; {:.0f} s of it here\n",
        to_db(sample_peak(whole)), to_db(meter_true_peak(whole)),
        static_cast<double>(mix.frame_count()) / mix.sample_rate);
    Guide guide;
    adaa_at_1x(quick, guide);
    const SweepReport sweep = base_rate_sweep(quick);
    print_sweep(sweep, quick);
    guide.adaa_1x_excess_db = std::max(guide.adaa_1x_excess_db, sweep.worst.excess_db());
    guide.adaa_1x_peak = std::max(guide.adaa_1x_peak, sweep.peak_past_ceiling_db);
    true_peaks(mix, guide);
    sample_peaks_with_strict_ceiling_off(mix, guide);
    headroom(mix, quick, guide);
    minimum_phase_top_octave(quick, guide);
    bypass_with_loudness_match(whole, quick, guide);
    print_guide(guide);
    if (!resources.empty()) {
      const auto problems = check_texts(resources, claims(guide));
      for (const std::string& p : problems) fmt::print(stderr, "guide figure: {}\n", p);
      if (!problems.empty()) return 1;
      fmt::print("\nEvery figure of the guide and the hover help holds, in every language.\n");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peak_figures_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
