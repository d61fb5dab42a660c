/*
 * Measures how much ADAA at 1x raises or lowers the strongest alias of sine tones driven around
 * the level where the clip curve reaches its ceiling. plan lays out the grid and works out each
 * tone's level and drive; measure then renders a row twice and writes both alias readings back
 * into it. base_rate_sweep shares the rows among worker threads and joins them before it folds the
 * results into one SweepReport for print_sweep. Results are stored by row index, so the report
 * does not depend on which thread measured what.
 */
#include "src/base_rate_alias.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "parameters/clip_curve_settings.h"
#include "parameters/conversions.h"
#include "src/figures.h"
#include "src/processor_run.h"

namespace peak_figures {
namespace {

using brimlet_core_device::parameters::BrimletParamId;
using brimlet_core_device::parameters::OversamplingMode;
using brimlet_core_device::parameters::StrictCeiling;

// clean_below_db goes to the processor even when soft_clip is false; full_clip_level then uses the
// ceiling in its place.
struct CurveSetting {
  const char* name;
  bool soft_clip;
  double clean_below_db;
  double curve;  // -100..100
};

// The order matters: plan takes the first two entries for the slice. Planned keeps pointers into
// this array, which lives as long as the program.
constexpr CurveSetting kCurves[] = {{"Soft Clip off", false, -3.0, 0.0},
                                    {"Soft Clip default", true, -3.0, 0.0},
                                    {"Clean Below -12 dB, Curve -100", true, -12.0, -100.0},
                                    {"Clean Below -6 dB, Curve +100", true, -6.0, 100.0}};

// The highest Input Gain; a tone that needs more to reach its level past the full-clip level
// is made louder instead.
constexpr double kMostGainDb = 12.0;
// The tone's own level where the gain allows.
constexpr double kToneDb = -3.0;

double normalized_db(BrimletParamId row, double db) {
  return brimlet_core_device::parameters::decibel_to_normalized(row, db);
}

// Where the curve of these settings reaches the ceiling for good. Soft Clip off reads Clean Below
// at the ceiling's level, which makes the curve a plain clip.
double full_clip_level(const CurveSetting& c, double ceiling_db) {
  namespace p = brimlet_core_device::parameters;
  const double clean_db = c.soft_clip ? c.clean_below_db : ceiling_db;
  const auto curve = p::clip_curve_settings<double>(
      p::from_decibel(p::kDecibelRange<BrimletParamId::CleanBelow>, clean_db),
      normalized_db(BrimletParamId::Ceiling, ceiling_db),
      p::bipolar_to_normalized(BrimletParamId::Curve, c.curve));
  // A linear amplitude, not decibels; plan converts it.
  return curve.full_clip_level();
}

// 1.1 s of a mono sine; the alias is measured over the last second.
clap_render::AudioData mono_tone(double hz, double level_db, double rate) {
  clap_render::AudioData audio;
  audio.sample_rate = rate;
  // At 48 kHz this is 52,800 frames, which leaves a lead-in of 4,800 before the measured second.
  const auto frames = static_cast<std::size_t>(1.1 * rate);
  audio.channels.assign(1, std::vector<float>(frames));
  const double amplitude = std::pow(10.0, level_db / 20.0);
  for (std::size_t i = 0; i < frames; ++i) {
    // The phase is worked out from the frame index rather than summed step by step, so no rounding
    // error builds up along the tone.
    audio.channels[0][i] = static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return audio;
}

// A row together with the curve it was planned for: SweepRow carries only the curve's name, while
// measure needs its values.
struct Planned {
  SweepRow row;
  const CurveSetting* curve;
};

std::vector<Planned> plan(bool slice) {
  std::vector<double> tones{997.0, 3001.0, 7001.0, 13001.0, 19001.0};
  std::vector<double> rates{44100.0, 48000.0, 96000.0};
  std::vector<const CurveSetting*> curves{&kCurves[0], &kCurves[1], &kCurves[2], &kCurves[3]};
  std::vector<double> ceilings{0.0, -0.1, -6.0};
  std::vector<double> pasts;
  // 27 values from -0.5 to 6.0. Quarter steps are exact in binary, so the last one is 6.0 itself.
  for (int k = 0; k <= 26; ++k) pasts.push_back(-0.5 + 0.25 * k);
  // The slice replaces all five lists, which leaves 3 * 2 * 2 * 2 * 2 * 6 = 288 rows.
  if (slice) {
    tones = {3001.0, 13001.0, 19001.0};
    rates = {44100.0, 48000.0};
    curves = {&kCurves[0], &kCurves[1]};
    ceilings = {0.0, -6.0};
    pasts = {0.25, 0.75, 1.25, 1.75, 2.25, 2.75};
  }
  std::vector<Planned> rows;
  for (double hz : tones) {
    for (double rate : rates) {
      for (const CurveSetting* c : curves) {
        for (double inflate : {0.0, 1.0}) {
          for (double ceiling : ceilings) {
            for (double past : pasts) {
              SweepRow r;
              r.hz = hz;
              r.rate = rate;
              r.curve = c->name;
              r.inflate = inflate;
              r.ceiling_db = ceiling;
              r.past_db = past;
              // The peak the tone must have after Input Gain. Inflate plays no part in it, so rows
              // that differ only in Inflate get the same level and drive.
              const double peak_db = 20.0 * std::log10(full_clip_level(*c, ceiling)) + past;
              // The gain makes up the distance from -3 dB, and level plus drive always equals
              // peak_db. A peak of 0.25 dB gives a drive of 3.25 dB and a tone at -3 dB; a peak of
              // 10 dB would need 13, so the drive stops at 12 and the tone rises to -2 dB.
              r.drive_db = std::min(peak_db - kToneDb, kMostGainDb);
              r.level_db = peak_db - r.drive_db;
              rows.push_back({r, c});
            }
          }
        }
      }
    }
  }
  return rows;
}

// Renders one row with ADAA on and off; returns the largest sample against the ceiling.
double measure(Planned& p) {
  SweepRow& r = p.row;
  const CurveSetting& c = *p.curve;
  const auto in = mono_tone(r.hz, r.level_db, r.rate);
  // Lower than any real reading, so the first render replaces it.
  double peak = -1e9;
  for (bool adaa : {true, false}) {
    // Both renders get the same input and settings apart from ADAA, so a difference between on_db
    // and off_db comes from ADAA alone. Oversampling and the strict ceiling are off to leave the
    // curve's own aliases and peaks in the output.
    const auto out = run_processor(in, [&](Controls& k) {
      k.set_oversampling_mode(OversamplingMode::Off);
      k.set_strict_ceiling(StrictCeiling::Off);
      k.set_adaa_enabled(adaa);
      k.store(BrimletParamId::InputGain, normalized_db(BrimletParamId::InputGain, r.drive_db));
      k.store(BrimletParamId::SoftClipEnable, c.soft_clip ? 1.0 : 0.0);
      k.store(BrimletParamId::CleanBelow,
              normalized_db(BrimletParamId::CleanBelow, c.clean_below_db));
      k.store(BrimletParamId::Curve, brimlet_core_device::parameters::bipolar_to_normalized(
                                         BrimletParamId::Curve, c.curve));
      k.store(BrimletParamId::Ceiling, normalized_db(BrimletParamId::Ceiling, r.ceiling_db));
      k.store(BrimletParamId::InflateEnable, r.inflate > 0.0 ? 1.0 : 0.0);
      k.store(BrimletParamId::Inflate, r.inflate);
    });
    (adaa ? r.on_db : r.off_db) = strongest_alias_db(out, r.hz);
    // Taken relative to the ceiling so that rows with different ceilings compare: a sample peak of
    // -5.9 dB under a -6 dB ceiling counts as +0.1 dB.
    peak = std::max(peak, to_db(sample_peak(out)) - r.ceiling_db);
  }
  return peak;
}

}  // namespace

std::string SweepRow::label() const {
  return fmt::format(
      "{:.0f} Hz at {:.1f} kHz, {}, Inflate {:.0f} %, ceiling {:+.1f} dB, {:+.2f} dB past the "
      "full-clip level (tone {:+.2f} dBFS, Input Gain {:+.2f} dB)",
      hz, rate / 1000.0, curve, inflate * 100.0, ceiling_db, past_db, level_db, drive_db);
}

SweepReport base_rate_sweep(bool slice) {
  std::vector<Planned> rows = plan(slice);
  // Sized before the threads start: each worker writes only to the elements it has claimed, and
  // neither vector may grow while they run.
  std::vector<double> peaks(rows.size());
  // Each render builds a processor of its own: the rows share nothing.
  std::atomic<std::size_t> next{0};
  // hardware_concurrency may return 0 when the count is unknown; the clamp then still gives one
  // worker.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) {
    threads.emplace_back([&] {
      // next++ hands out each index once, so no row is measured twice and a worker that finishes
      // early takes the next row. A worker stops at the first index past the end.
      for (std::size_t i = next++; i < rows.size(); i = next++) peaks[i] = measure(rows[i]);
    });
  }
  // The results may be read only after every worker has ended; the joins also make their writes
  // visible here.
  for (auto& t : threads) t.join();

  SweepReport report;
  report.rows = static_cast<int>(rows.size());
  bool first = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SweepRow& r = rows[i].row;
    // Positive when ADAA makes the alias louder: 40 dB below the tone with it and 42 dB without
    // give +2 dB.
    const double excess = r.excess_db();
    // The counts overlap: an excess of 1.2 dB adds to both worse counts. An excess exactly on a
    // threshold adds to neither.
    report.worse_1db += excess > 1.0 ? 1 : 0;
    report.worse_04db += excess > 0.4 ? 1 : 0;
    report.better_3db += excess < -3.0 ? 1 : 0;
    // The first row is taken whatever its excess, because a default SweepRow has an excess of 0
    // and would otherwise stay the worst if ADAA lowered the alias in every row. On a tie the
    // earlier row stays.
    if (first || excess > report.worst.excess_db()) report.worst = r;
    first = false;
    report.peak_past_ceiling_db = std::max(report.peak_past_ceiling_db, peaks[i]);
  }
  return report;
}

void print_sweep(const SweepReport& report, bool slice) {
  fmt::print(
      "\nADAA at 1x across the full-clip level ({}): sine tones through the processor, strict "
      "ceiling Off, strongest alias with ADAA against without, {} rows\n",
      slice ? "the test suite's slice of the sweep" : "the drive sweep", report.rows);
  fmt::print(
      "  raised by more than 1 dB: {} rows; by more than 0.4 dB: {}; lowered by more than "
      "3 dB: {}\n",
      report.worse_1db, report.worse_04db, report.better_3db);
  const SweepRow& w = report.worst;
  // The pair is ADAA on, then off; the printed excess is the second minus the first.
  fmt::print("  raised the most: {:+.2f} dB, {} ({:.1f} / {:.1f} dB below the tone)\n",
             w.excess_db(), w.label(), w.on_db, w.off_db);
  fmt::print("  largest sample {:+.2f} dB against the row's ceiling\n",
             report.peak_past_ceiling_db);
}

}  // namespace peak_figures
