// ADAA at 1x (Oversampling Off) against the plain curve, end to end through the processor: on
// any tone, level, drive, curve and Clean Below it never makes the strongest alias louder (by
// more than 1 dB), also where a tone passes the full-clip level only just, it never passes the
// ceiling, and where the clipper clips hard it lowers the aliasing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "parameters/clip_curve_settings.h"
#include "parameters/conversions.h"
#include "processor_rig.h"

namespace brimlet_core_device::precision_processor::testing {
namespace {

using parameters::OversamplingMode;
using parameters::StrictCeiling;

struct Row {
  double hz;
  double level_db;
  double drive_db;
  double curve;  // -100..100
  double clean_below_db;
  bool soft_clip;
  double rate = 48000.0;
  double ceiling_db = 0.0;
  double inflate = 0.0;    // 0..1
  double second_hz = 0.0;  // a second tone at the same level, 0 for none
};

std::string label(const Row& r) {
  ::testing::Message tones;
  tones << r.hz << " Hz";
  if (r.second_hz > 0.0) tones << " + " << r.second_hz << " Hz";
  return (::testing::Message() << tones << " at " << r.level_db << " dBFS, drive " << r.drive_db
                               << " dB, curve " << r.curve << ", clean below " << r.clean_below_db
                               << " dB, soft clip " << r.soft_clip << ", " << r.rate
                               << " Hz, ceiling " << r.ceiling_db << " dB, inflate " << r.inflate)
      .GetString();
}

// One second is measured after a tenth of a second of settling: every tone below lies on a whole
// number of hertz, so each harmonic and each alias falls on a bin of its own.
size_t settle(const Row& r) { return static_cast<size_t>(r.rate / 10.0); }
size_t measured(const Row& r) { return static_cast<size_t>(r.rate); }

Signal tone(const Row& r) {
  const double amplitude = std::pow(10.0, r.level_db / 20.0);
  Signal s(1, std::vector<double>(settle(r) + measured(r)));
  for (size_t j = 0; j < s[0].size(); ++j) {
    const double t = static_cast<double>(j) / r.rate;
    s[0][j] = amplitude * std::sin(2.0 * std::numbers::pi * r.hz * t);
    if (r.second_hz > 0.0) {
      s[0][j] += amplitude * std::sin(2.0 * std::numbers::pi * r.second_hz * t);
    }
  }
  return s;
}

Signal process(const Row& r, bool adaa, const Signal& in) {
  ProcessorRig rig(r.rate, 512, 1, [&](BrimletControlState& c) {
    c.set_oversampling_mode(OversamplingMode::Off);
    c.set_strict_ceiling(StrictCeiling::Off);
    c.set_adaa_enabled(adaa);
    c.store(BrimletParamId::InputGain,
            parameters::decibel_to_normalized(BrimletParamId::InputGain, r.drive_db));
    c.store(BrimletParamId::Curve, parameters::bipolar_to_normalized(BrimletParamId::Curve, r.curve));
    c.store(BrimletParamId::CleanBelow,
            parameters::decibel_to_normalized(BrimletParamId::CleanBelow, r.clean_below_db));
    c.store(BrimletParamId::Ceiling,
            parameters::decibel_to_normalized(BrimletParamId::Ceiling, r.ceiling_db));
    c.store(BrimletParamId::SoftClipEnable, r.soft_clip ? 1.0 : 0.0);
    c.store(BrimletParamId::InflateEnable, r.inflate > 0.0 ? 1.0 : 0.0);
    c.store(BrimletParamId::Inflate, r.inflate);
  });
  return rig.run32(in);
}

// Linear level of the component at `hz` (a whole number) over the measured second.
double level(const Row& r, const std::vector<double>& out, double hz) {
  // Goertzel's recurrence: one multiply-add per sample for one bin.
  const double w = 2.0 * std::numbers::pi * hz / r.rate;
  const double k = 2.0 * std::cos(w);
  double s1 = 0.0;
  double s2 = 0.0;
  for (size_t j = settle(r); j < out.size(); ++j) {
    const double s = out[j] + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return std::hypot(s1 - s2 * std::cos(w), s2 * std::sin(w));
}

// The strongest alias: the loudest harmonic (up to the 99th) that lies above half the sample
// rate, where it folds back, in dB against the tone. The curve is odd and every form of it
// here keeps the output a function of the tone's phase, so nothing else can appear.
double strongest_alias_db(const Row& r, const std::vector<double>& out) {
  const long rate = std::lround(r.rate);
  const long f0 = std::lround(r.hz);
  std::vector<long> seen;
  double alias = 0.0;
  for (long k = 2; k <= 99; ++k) {
    if (2 * k * f0 <= rate) continue;  // a harmonic below half the rate is no alias
    long f = (k * f0) % rate;
    if (f > rate / 2) f = rate - f;
    if (f == 0 || f % f0 == 0 || std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
    seen.push_back(f);
    alias = std::max(alias, level(r, out, static_cast<double>(f)));
  }
  return 20.0 * std::log10(alias / level(r, out, r.hz));
}

// Two tones on a grid of `spacing` Hz (both multiples of it): every intermodulation product
// below half the rate lies on that grid too, while the products that fold back land off it at
// rates that are no multiple of the spacing. The strongest of those folded products up to the
// 15th order, in dB against the louder tone.
double strongest_two_tone_alias_db(const Row& r, const std::vector<double>& out, long spacing) {
  const long rate = std::lround(r.rate);
  const long f1 = std::lround(r.hz);
  const long f2 = std::lround(r.second_hz);
  std::vector<long> seen;
  double alias = 0.0;
  for (long m = -15; m <= 15; ++m) {
    for (long n = -15; n <= 15; ++n) {
      // The curve is odd: only products of odd order appear.
      if (std::abs(m) + std::abs(n) > 15 || (m + n) % 2 == 0) continue;
      long f = m * f1 + n * f2;
      if (2 * f <= rate) continue;  // below half the rate (or the mirror of another product)
      f %= rate;
      if (2 * f > rate) f = rate - f;
      if (f == 0 || f % spacing == 0 || std::find(seen.begin(), seen.end(), f) != seen.end()) {
        continue;
      }
      seen.push_back(f);
      alias = std::max(alias, level(r, out, static_cast<double>(f)));
    }
  }
  const double tone = std::max(level(r, out, r.hz), level(r, out, r.second_hz));
  return 20.0 * std::log10(alias / tone);
}

struct Measured {
  double on_db;   // strongest alias with ADAA, against the tone
  double off_db;  // without
};

// Both renders of a row: no sample past the ceiling in either, and the two aliases.
Measured measure(const Row& r) {
  const Signal in = tone(r);
  const double ceiling = static_cast<float>(std::pow(10.0, r.ceiling_db / 20.0));
  Measured m{};
  for (bool adaa : {true, false}) {
    const Signal out = process(r, adaa, in);
    EXPECT_LE(max_abs(out, settle(r)), ceiling) << label(r) << ", ADAA " << adaa;
    (adaa ? m.on_db : m.off_db) = r.second_hz > 0.0 ? strongest_two_tone_alias_db(r, out[0], 1500)
                                                    : strongest_alias_db(r, out[0]);
  }
  return m;
}

// Where the curve of a row's settings is flat for good.
double full_clip_level(const Row& r) {
  auto curve = parameters::clip_curve_settings<double>(
      parameters::decibel_to_normalized(BrimletParamId::CleanBelow, r.clean_below_db),
      parameters::decibel_to_normalized(BrimletParamId::Ceiling, r.ceiling_db),
      parameters::bipolar_to_normalized(BrimletParamId::Curve, r.curve));
  if (!r.soft_clip) curve.hard_clip = true;
  return curve.full_clip_level();
}

// The row with the peak of its tone `past_db` beyond the full-clip level, Input Gain making up
// the difference.
Row placed(Row r, double past_db) {
  r.drive_db = 20.0 * std::log10(full_clip_level(r)) + past_db - r.level_db;
  return r;
}

void expect_never_louder(const Row& r, const Measured& m) {
  EXPECT_LE(m.on_db, m.off_db + 1.0)
      << label(r) << ": the strongest alias lies at " << m.on_db << " dB with ADAA, " << m.off_db
      << " dB without";
}

TEST(BaseRateAlias, AdaaNeverAliasesMoreThanThePlainCurveAndNeverPassesTheCeiling) {
  for (double hz : {997.0, 7001.0, 11003.0, 15013.0, 19001.0}) {
    for (double level_db : {-1.0, -6.0}) {
      for (double drive : {0.0, 6.0, 12.0}) {
        for (double curve : {-100.0, 0.0, 100.0}) {
          for (double clean_below : {-3.0, -24.0}) {
            for (bool soft_clip : {true, false}) {
              const Row r{hz, level_db, drive, curve, clean_below, soft_clip};
              const Measured m = measure(r);
              expect_never_louder(r, m);
              // Where the driven tone runs well into the flat top, ADAA lowers the aliasing; for
              // a bright tone driven hard at the default curve, by a clear step.
              const double past_full_clip_db =
                  level_db + drive - 20.0 * std::log10(full_clip_level(r));
              if (hz == 7001.0 && level_db == -1.0 && drive == 12.0 && curve == 0.0 &&
                  clean_below == -3.0) {
                EXPECT_LE(m.on_db, m.off_db - 3.0)
                    << label(r) << ": " << m.on_db << " dB with ADAA, " << m.off_db << " without";
              } else if (past_full_clip_db >= 6.0) {
                EXPECT_LT(m.on_db, m.off_db)
                    << label(r) << ": " << m.on_db << " dB with ADAA, " << m.off_db << " without";
              }
            }
          }
        }
      }
    }
  }
}

// A step past the grid: the other common sample rates, a lower ceiling, and the inflator.
TEST(BaseRateAlias, AdaaNeverAliasesMoreAtOtherRatesCeilingsAndWithTheInflator) {
  std::vector<Row> rows;
  for (bool soft_clip : {true, false}) {
    for (double drive : {0.0, 6.0, 12.0}) {
      for (double hz : {7001.0, 19001.0}) {
        for (double rate : {44100.0, 96000.0}) {
          rows.push_back({hz, -1.0, drive, 0.0, -3.0, soft_clip, rate});
        }
        rows.push_back({hz, -1.0, drive, 0.0, -12.0, soft_clip, 48000.0, -6.0});
        rows.push_back({hz, -1.0, drive, 0.0, -3.0, soft_clip, 48000.0, 0.0, 1.0});
      }
    }
  }
  for (const Row& r : rows) expect_never_louder(r, measure(r));
}

// Where a tone passes the full-clip level by a fraction of a decibel to a few, only the top
// sample or two of each period lie past it. The centred average bends just those samples, by far
// more than the plain curve clips them, and that alone aliases: these rows, the worst of a sweep
// of the drive across that range, are where a mix that took in the average as soon as a sample
// passed the full-clip level aliased up to 4.4 dB more than the plain curve.
TEST(BaseRateAlias, AdaaNeverAliasesMoreWhereATonePassesTheFullClipLevelBarely) {
  struct Case {
    Row row;  // its drive_db is set from past_db
    double past_db;
  };
  // hz, level, (drive), curve, clean below, soft clip, rate, ceiling, inflate.
  const Case cases[] = {
      {{13001.0, -3.0, 0.0, 0.0, -3.0, false, 48000.0}, 0.25},
      {{13001.0, -3.0, 0.0, 0.0, -3.0, false, 44100.0}, 1.0},
      {{19001.0, -3.0, 0.0, 0.0, -3.0, false, 44100.0, -6.0}, 0.25},
      {{19001.0, -3.0, 0.0, 0.0, -3.0, false, 48000.0}, 0.5},
      {{19001.0, -3.0, 0.0, 0.0, -3.0, false, 44100.0, -0.1}, 2.0},
      {{3001.0, -3.0, 0.0, 0.0, -3.0, true, 44100.0}, 1.5},
      {{3001.0, -3.0, 0.0, 0.0, -3.0, true, 48000.0}, 1.5},
      {{3001.0, -3.0, 0.0, 0.0, -3.0, true, 48000.0, -0.1}, 1.75},
      {{3001.0, -3.0, 0.0, 0.0, -3.0, true, 44100.0, -0.1, 1.0}, 2.75},
      {{3001.0, -3.0, 0.0, 0.0, -3.0, false, 44100.0, 0.0, 1.0}, 2.5},
  };
  for (const Case& c : cases) {
    const Row r = placed(c.row, c.past_db);
    expect_never_louder(r, measure(r));
  }
  const Row driven[] = {
      // A 13001 Hz sine at -3 dBFS, Input Gain +3 dB, into a plain clip at -0.1 dB.
      {13001.0, -3.0, 3.0, 0.0, -3.0, false, 48000.0, -0.1},
      // 15 + 16.5 kHz, each at -10.5 dBFS (-4.5 dBFS together), Input Gain +6 dB: 1.5 dB past
      // a plain clip at 0 dB where the two peak together.
      {15000.0, -10.5, 6.0, 0.0, -3.0, false, 44100.0, 0.0, 0.0, 16500.0},
  };
  for (const Row& r : driven) expect_never_louder(r, measure(r));
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor::testing
