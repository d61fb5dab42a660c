// Prints the figures the user guide gives on peaks and the top octave, each with the material
// and the settings it was measured with, and last the figures as the guide words them.
// Usage: peak_figures_bench [BUNDLE.clap]
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "parameters/conversions.h"
#include "src/figures.h"
#include "src/material.h"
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

// What the guide quotes, gathered from the measurements below. Amounts that the guide gives as
// "up to" are the largest measured, rounded up to 0.1 dB.
struct Guide {
  double adaa_1x_alias_db = 1e9;     // least improvement of the strongest alias by ADAA at 1x
  double true_peak_over[2][2] = {};  // [limiter, hard clip][driven 6 dB, 12 dB], by the meter
  double headroom[2] = {};           // ceiling under 0 dBTP by the finer estimate, 6 dB, 12 dB
  double sample_over[2][2] = {};     // [ceiling -3 dB, -6 dB][linear, minimum], 4x to 64x
  double sample_over_1x = 0.0;
  double under_read = 0.0;
  std::string under_read_where;
  double top_octave[2][2] = {};  // [48 kHz, 44.1 kHz][2x, 4x] loss at 20 kHz with ADAA
  double top_octave_16x = 0.0;   // the largest loss at 20 kHz from 16x, either rate
  double bypass_peak = 0.0;

  // Keeps how far the meter read below the finer estimate on one render (both in dBTP) when it
  // is the most so far.
  void read_low(double meter_db, double fine_db, const std::string& what) {
    const double low = fine_db - meter_db;
    if (low > under_read) {
      under_read = low;
      under_read_where = what;
    }
  }
};

// Rounded up to 0.1 dB (a negative zero, from an amount that rounds to none, reads as 0.0).
double up(double db) { return std::ceil(db * 10.0 - 1e-9) / 10.0 + 0.0; }

void adaa_at_1x(Guide& guide) {
  fmt::print(
      "\nADAA at 1x (Oversampling Off), strict ceiling Off, ceiling 0 dB, the processor "
      "itself\n");
  for (bool soft_clip : {true, false}) {
    const auto setup = [&](bool adaa, double drive_db) {
      return [=](Controls& c) {
        c.set_oversampling_mode(OversamplingMode::Off);
        c.set_strict_ceiling(StrictCeiling::Off);
        c.set_adaa_enabled(adaa);
        c.store(BrimletParamId::SoftClipEnable, soft_clip ? 1.0 : 0.0);
        c.store(BrimletParamId::InputGain, normalized_db(BrimletParamId::InputGain, drive_db));
      };
    };
    const auto low = run_processor(tone(1000.0, -1.0, 0.5), setup(true, 12.0));
    const double with =
        strongest_alias_db(run_processor(tone(7000.0, -1.0, 0.5), setup(true, 12.0)), 7000.0);
    const double without =
        strongest_alias_db(run_processor(tone(7000.0, -1.0, 0.5), setup(false, 12.0)), 7000.0);
    guide.adaa_1x_alias_db = std::min(guide.adaa_1x_alias_db, with - without);
    fmt::print(
        "  soft clip {:3}: 1 kHz sine at -1 dBFS +12 dB: sample peak {:+.2f} dBFS; 7 kHz "
        "+12 dB: strongest alias {:.1f} dB below the tone with ADAA, {:.1f} dB without\n",
        soft_clip ? "on" : "off", to_db(sample_peak(low)), with, without);
  }
}

void true_peaks(const clap_render::AudioData& mix, Guide& guide) {
  fmt::print(
      "\nTrue peaks past the ceiling: the dense mix through the render tool, 16x linear "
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
        guide.read_low(meter, fine,
                       fmt::format("{} +{} dB, ceiling {} dB", modes[m], drive, ceiling));
        fmt::print(
            "  {:9} Input Gain +{:2.0f} dB, ceiling {:+.0f} dB: {:+.2f} dBTP [{:+.2f}], "
            "{:+.2f} dB [{:+.2f}] past the ceiling\n",
            modes[m], drive, ceiling, meter, fine, meter - ceiling, fine - ceiling);
      }
    }
  }
}

// The highest ceiling, in steps of 0.1 dB, at which `under` holds for the render; found in
// steps of 0.5 dB first (a lower ceiling drives the clipper harder, so it only gets worse above).
template <class Under>
double highest_ceiling(const clap_render::AudioData& mix, double drive, Under under) {
  const auto holds = [&](double ceiling) {
    return under(render(mix, {"quality", "linear_phase", "limiter", drive, ceiling}));
  };
  double ceiling = 0.0;
  while (!holds(ceiling) && ceiling > -12.0) ceiling -= 0.5;
  for (double above = ceiling + 0.1; above < ceiling + 0.45; above += 0.1) {
    if (holds(above)) return above;
  }
  return ceiling;
}

void headroom(const clap_render::AudioData& mix, Guide& guide) {
  fmt::print(
      "\nHeadroom for 0 dBTP: the highest ceiling (in 0.1 dB steps) at which the dense "
      "mix comes out under 0 dBTP, 16x linear phase, Limiter\n");
  for (int d = 0; d < 2; ++d) {
    const double drive = d == 0 ? 6.0 : 12.0;
    const double by_meter = highest_ceiling(
        mix, drive, [](const clap_render::AudioData& out) { return meter_true_peak(out) < 1.0; });
    guide.headroom[d] = highest_ceiling(mix, drive, [](const clap_render::AudioData& out) {
      return reference_true_peak(out) < 1.0;
    });
    fmt::print(
        "  Input Gain +{:2.0f} dB: ceiling {:.1f} dB by the render tool's meter, {:.1f} dB "
        "by the finer estimate\n",
        drive, by_meter, guide.headroom[d]);
  }
}

void sample_peaks_with_strict_ceiling_off(const clap_render::AudioData& mix, Guide& guide) {
  fmt::print(
      "\nSample peaks past the ceiling with the strict ceiling Off: the dense mix through "
      "the render tool, Input Gain +6 dB\n");
  struct Mode {
    const char* command;
    const char* label;
  };
  const Mode modes[] = {
      {"off", "1x"}, {"balanced", "4x"}, {"quality", "16x"}, {"ultra", "32x"}, {"maximum", "64x"}};
  const char* phases[] = {"linear_phase", "minimum_phase"};
  for (int c = 0; c < 2; ++c) {
    const double ceiling = c == 0 ? -3.0 : -6.0;
    for (int p = 0; p < 2; ++p) {
      std::string line;
      for (const Mode& m : modes) {
        const auto out = render(mix, {m.command, phases[p], "off", 6.0, ceiling});
        const double over = to_db(sample_peak(out)) - ceiling;
        double& largest =
            std::string(m.label) == "1x" ? guide.sample_over_1x : guide.sample_over[c][p];
        largest = std::max(largest, over);
        guide.read_low(
            to_db(meter_true_peak(out)), to_db(reference_true_peak(out)),
            fmt::format("{} {}, strict ceiling off, ceiling {} dB", m.label, phases[p], ceiling));
        line += fmt::format("  {} {:+.2f}", m.label, over);
      }
      fmt::print("  ceiling {:+.0f} dB, {:13}:{}\n", ceiling, phases[p], line);
    }
  }
}

void minimum_phase_top_octave(Guide& guide) {
  fmt::print(
      "\nTop octave of minimum phase: a -20 dBFS sine through the processor (below the "
      "knee), level out against in; ADAA on [off]\n");
  for (int r = 0; r < 2; ++r) {
    const double rate = r == 0 ? 48000.0 : 44100.0;
    for (uint32_t factor : {2u, 4u, 16u}) {
      std::string line;
      for (double hz : {10000.0, 15000.0, 20000.0}) {
        const auto in = tone(hz, -20.0, 0.5, rate);
        const std::size_t from = in.frame_count() / 2;
        std::string pair;
        for (bool adaa : {true, false}) {
          const auto out = run_processor(in, [&](Controls& c) {
            c.set_oversampling_mode(factor == 16  ? OversamplingMode::Quality
                                    : factor == 4 ? OversamplingMode::Balanced
                                                  : OversamplingMode::Custom);
            c.set_custom_factor(factor);
            c.set_phase_mode(PhaseMode::MinimumPhase);
            c.set_adaa_enabled(adaa);
            c.set_strict_ceiling(StrictCeiling::Off);
          });
          const double change = to_db(rms(out, from) / rms(in, from));
          if (adaa && hz == 20000.0) {
            if (factor == 16)
              guide.top_octave_16x = std::max(guide.top_octave_16x, -change);
            else
              guide.top_octave[r][factor == 2 ? 0 : 1] = -change;
          }
          pair += adaa ? fmt::format("{:+.2f}", change) : fmt::format(" [{:+.2f}]", change);
        }
        line += fmt::format("  {:.0f} kHz {}", hz / 1000.0, pair);
      }
      fmt::print("  {:.1f} kHz, {:2}x:{}\n", rate / 1000.0, factor, line);
    }
  }
}

void bypass_with_loudness_match(const clap_render::AudioData& mix, Guide& guide) {
  fmt::print(
      "\nBypass monitor with loudness match: the dense mix through the processor as a "
      "host plays it, defaults, Input Gain +6 dB, ceiling -1 dB; Monitoring Off for 5 s, "
      "then Bypass\n");
  const std::size_t switch_at = static_cast<std::size_t>(5.0 * mix.sample_rate);
  const auto out = run_processor(
      mix,
      [](Controls& c) {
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
  guide.bypass_peak = to_db(bypassed);
  fmt::print(
      "  sample peak {:+.2f} dBFS processed, {:+.2f} dBFS in Bypass (the input itself "
      "peaks at {:+.2f} dBFS)\n",
      to_db(processed), to_db(bypassed), to_db(sample_peak(mix)));
}

void print_guide(const Guide& g) {
  fmt::print(
      "\nThe render tool's true-peak meter against the finer estimate on the clipped "
      "renders above: at most {:.2f} dB low ({})\n",
      g.under_read, g.under_read_where);
  fmt::print("\nAs the guide gives them (\"up to\" amounts rounded up to 0.1 dB):\n");
  fmt::print("  ADAA at 1x lowers the strongest alias of the 7 kHz tone by about {:.0f} dB\n",
             std::floor(g.adaa_1x_alias_db));
  fmt::print(
      "  true peaks past the ceiling, driven 6 dB: up to {:.1f} dB with the Limiter, {:.1f} "
      "dB with Hard Clip; driven 12 dB: up to {:.1f} dB and {:.1f} dB\n",
      up(g.true_peak_over[0][0]), up(g.true_peak_over[1][0]), up(g.true_peak_over[0][1]),
      up(g.true_peak_over[1][1]));
  fmt::print(
      "  under 0 dBTP by the finer estimate at a ceiling of {:.1f} dB (driven 6 dB), {:.1f} "
      "dB (driven 12 dB)\n",
      g.headroom[0], g.headroom[1]);
  fmt::print(
      "  strict ceiling Off: at 1x {:.1f} dB; from 4x to 64x up to {:.1f} dB in linear "
      "phase and {:.1f} dB in minimum phase past a -3 dB ceiling, {:.1f} dB and {:.1f} dB "
      "past a -6 dB ceiling\n",
      up(g.sample_over_1x), up(g.sample_over[0][0]), up(g.sample_over[0][1]),
      up(g.sample_over[1][0]), up(g.sample_over[1][1]));
  fmt::print("  the true-peak readout up to {:.1f} dB low on clipped material\n", up(g.under_read));
  fmt::print(
      "  minimum phase with ADAA at 20 kHz: 48 kHz {:.1f} dB at 2x, {:.1f} dB at 4x; "
      "44.1 kHz {:.1f} dB and {:.1f} dB; from 16x less than {:.1f} dB\n",
      g.top_octave[0][0], g.top_octave[0][1], g.top_octave[1][0], g.top_octave[1][1],
      up(g.top_octave_16x));
  fmt::print("  the Bypass monitor with loudness match peaked at {:+.1f} dBFS\n", g.bypass_peak);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    use_bundle(argc > 1 ? argv[1] : BRIMLET_PRO_BUNDLE_PATH);
    const clap_render::AudioData mix = dense_mix();
    fmt::print(
        "The dense mix: clap-render's test signal (kick drums, bass, lead, noise bursts) "
        "under sawtooth chords and sixteenth-note hi-hats up to 16 kHz, 10 s, 48 kHz "
        "stereo, sample peak {:+.2f} dBFS, true peak {:+.2f} dBTP\n",
        to_db(sample_peak(mix)), to_db(meter_true_peak(mix)));
    Guide guide;
    adaa_at_1x(guide);
    true_peaks(mix, guide);
    sample_peaks_with_strict_ceiling_off(mix, guide);
    headroom(mix, guide);
    minimum_phase_top_octave(guide);
    bypass_with_loudness_match(mix, guide);
    print_guide(guide);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peak_figures_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
