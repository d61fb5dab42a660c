// The clipper at 1x (Oversampling Off) with the strict ceiling off, end to end: whatever the
// drive, the curve, the inflator and ADAA, no output sample passes the ceiling, a clipped sine
// stays flat at it, what the curve does not touch comes out as it went in, and ADAA still
// lowers the aliasing of the clipped sound.
#include <gtest/gtest.h>

#include <complex>
#include <numbers>

#include "parameters/clip_curve_settings.h"
#include "parameters/conversions.h"
#include "processor_rig.h"

namespace brimlet_core_device::precision_processor::testing {
namespace {

using parameters::OversamplingMode;
using parameters::StrictCeiling;

constexpr double kRate = 48000.0;
constexpr size_t kSettle = 4800;    // the first 0.1 s: the parameters' ramps and the filters
constexpr size_t kMeasured = 4800;  // 0.1 s: a whole number of periods of every tone below

struct Setting {
  double drive_db;
  bool adaa;
  bool soft_clip;
  double inflate;  // 0..1
};

std::function<void(BrimletControlState&)> base_rate(const Setting& s) {
  return [=](BrimletControlState& c) {
    c.set_oversampling_mode(OversamplingMode::Off);
    c.set_strict_ceiling(StrictCeiling::Off);
    c.set_adaa_enabled(s.adaa);
    c.store(BrimletParamId::InputGain,
            parameters::decibel_to_normalized(BrimletParamId::InputGain, s.drive_db));
    c.store(BrimletParamId::SoftClipEnable, s.soft_clip ? 1.0 : 0.0);
    c.store(BrimletParamId::InflateEnable, s.inflate > 0.0 ? 1.0 : 0.0);
    c.store(BrimletParamId::Inflate, s.inflate);
    c.store(BrimletParamId::DryWet, 1.0);
  };
}

Signal tone(double hz, double level_db) {
  const double amplitude = std::pow(10.0, level_db / 20.0);
  Signal s(2, std::vector<double>(kSettle + kMeasured));
  for (size_t c = 0; c < 2; ++c) {
    for (size_t j = 0; j < s[c].size(); ++j) {
      s[c][j] = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(j) / kRate);
    }
  }
  return s;
}

std::string label(const Setting& s, double hz, bool wide) {
  return (::testing::Message() << hz << " Hz, drive " << s.drive_db << " dB, ADAA " << s.adaa
                               << ", soft clip " << s.soft_clip << ", inflate " << s.inflate
                               << (wide ? ", 64-bit" : ", 32-bit"))
      .GetString();
}

// The processor's output for `in` in 32-bit or 64-bit blocks.
Signal process(const Setting& s, const Signal& in, bool wide) {
  ProcessorRig rig(kRate, 512, 2, base_rate(s));
  return wide ? rig.run64(in) : rig.run32(in);
}

// The clip curve the controls above describe, with the ceiling at 0 dB and the default Clean
// Below and Curve.
parameters::ClipCurveSettings<double> default_curve(bool soft_clip) {
  BrimletControlState defaults;
  auto curve = parameters::clip_curve_settings<double>(defaults.load(BrimletParamId::CleanBelow),
                                                       defaults.load(BrimletParamId::Ceiling),
                                                       defaults.load(BrimletParamId::Curve));
  if (!soft_clip) curve.hard_clip = true;
  return curve;
}

TEST(BaseRateClip, NoSamplePassesTheCeilingAndAClippedSineStaysFlatAtIt) {
  constexpr double kCeiling = 1.0;  // 0 dB, exact in both widths
  for (double hz : {1000.0, 7000.0, 15000.0}) {
    const Signal in = tone(hz, -1.0);
    for (double drive : {0.0, 6.0, 12.0}) {
      for (bool adaa : {true, false}) {
        for (bool soft_clip : {true, false}) {
          for (double inflate : {0.0, 1.0}) {
            const Setting s{drive, adaa, soft_clip, inflate};
            for (bool wide : {false, true}) {
              const Signal out = process(s, in, wide);
              const std::string what = label(s, hz, wide);
              EXPECT_LE(max_abs(out, kSettle), kCeiling) << what;
              if (hz != 1000.0 || drive == 0.0) continue;
              // Where the driven input and both its neighbours lie past the full-clip level,
              // the output is the ceiling.
              const double gain = std::pow(10.0, drive / 20.0);
              const double full_clip = default_curve(soft_clip).full_clip_level();
              size_t flat = 0;
              double lowest = kCeiling;
              for (size_t j = kSettle; j + 1 < in[0].size(); ++j) {
                const double a = std::abs(in[0][j - 1]) * gain;
                const double b = std::abs(in[0][j]) * gain;
                const double c = std::abs(in[0][j + 1]) * gain;
                if (std::min({a, b, c}) < full_clip) continue;
                ++flat;
                lowest = std::min(lowest, std::abs(out[0][j]));
              }
              EXPECT_GT(flat, 0u) << what;
              EXPECT_GE(lowest, 0.995 * kCeiling) << what;
            }
          }
        }
      }
    }
  }
}

TEST(BaseRateClip, SinesBelowTheKneeComeOutAsTheyWentIn) {
  for (double hz : {997.0, 1000.0, 7001.0, 10000.0, 11003.0, 15013.0, 19001.0, 20000.0}) {
    const Signal in = tone(hz, -20.0);
    for (bool adaa : {true, false}) {
      for (bool soft_clip : {true, false}) {
        const Setting s{0.0, adaa, soft_clip, 0.0};
        for (bool wide : {false, true}) {
          const Signal out = process(s, in, wide);
          for (size_t j = 0; j < in[0].size(); ++j) {
            // The 32-bit chain carries the input as a 32-bit value.
            const double expected = wide ? in[0][j] : static_cast<float>(in[0][j]);
            ASSERT_EQ(out[0][j], expected) << label(s, hz, wide) << ", sample " << j;
          }
        }
      }
    }
  }
}

// Level of the strongest component of the measured part that is no harmonic of `hz`, in dB
// below the tone itself. The tones and their aliases all lie on whole kilohertz.
double strongest_alias_db(const std::vector<double>& out, double hz) {
  const auto level = [&](double f) {
    std::complex<double> sum = 0.0;
    for (size_t j = kSettle; j < out.size(); ++j) {
      sum += out[j] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(j) / kRate);
    }
    return std::abs(sum);
  };
  double alias = 0.0;
  for (double f = 1000.0; f < kRate / 2; f += 1000.0) {
    if (std::fmod(f, hz) == 0.0) continue;
    alias = std::max(alias, level(f));
  }
  return 20.0 * std::log10(level(hz) / alias);
}

TEST(BaseRateClip, AdaaLowersTheStrongestAliasOfADrivenSine) {
  const Signal in = tone(7000.0, -1.0);
  for (bool soft_clip : {true, false}) {
    for (bool wide : {false, true}) {
      const Signal with = process({12.0, true, soft_clip, 0.0}, in, wide);
      const Signal without = process({12.0, false, soft_clip, 0.0}, in, wide);
      const double on = strongest_alias_db(with[0], 7000.0);
      const double off = strongest_alias_db(without[0], 7000.0);
      EXPECT_GE(on - off, 3.0) << "soft clip " << soft_clip << (wide ? ", 64-bit" : ", 32-bit")
                               << ": the strongest alias lies " << on << " dB below the tone with "
                               << "ADAA, " << off << " dB without";
    }
  }
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor::testing
