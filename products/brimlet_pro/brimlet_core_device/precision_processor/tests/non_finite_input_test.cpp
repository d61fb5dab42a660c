// One NaN or infinite sample from upstream, end to end: in every mode the output is finite
// again within 4096 samples and, a second later, what it would have been without that sample;
// the meters never read the block that carried it as silence or as a normal level.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "parameters/conversions.h"
#include "processor_rig.h"

namespace brimlet_core_device::precision_processor::testing {
namespace {

using parameters::MonitorMode;
using parameters::OversamplingMode;
using parameters::PhaseMode;
using parameters::StrictCeiling;

constexpr double kRate = 48000.0;
// Long blocks, and the bad sample at the start of one: the filters look at their histories
// between stretches of samples, so the bad sample has the longest way to go there.
constexpr size_t kBlock = 4096;
constexpr size_t kBadAt = 2 * kBlock;
constexpr size_t kFiniteWithin = 4096;
constexpr size_t kSecond = 48000;
constexpr size_t kLength = kBadAt + kSecond + 2400;
constexpr double kAfterASecond = 1e-3;

constexpr double kBadValues[] = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL};

// A stereo sine at -6 dBFS; channel 0 carries the bad sample when there is one.
Signal sine(std::optional<double> bad) {
  Signal s(2, std::vector<double>(kLength));
  for (size_t c = 0; c < 2; ++c) {
    for (size_t j = 0; j < kLength; ++j) {
      s[c][j] = 0.5 * std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(j) / kRate +
                               static_cast<double>(c));
    }
  }
  if (bad) s[0][kBadAt] = *bad;
  return s;
}

double db(double linear) { return 20.0 * std::log10(linear); }

// Renders block by block and polls the telemetry after each block, so that every frame holds
// one block. For each block whose output holds a non-finite sample, the output meters must read
// a number the page can show, neither silence nor less than the block's finite samples, and
// light the over indicators: the block is not a normal one.
template <class T>
Signal render(ProcessorRig& rig, const Signal& in, const std::string& label) {
  rig.telemetry->set_collection(true);
  Signal out = constant(2, kLength, 0.0);
  std::optional<uint64_t> seq;
  for (size_t pos = 0; pos < kLength; pos += kBlock) {
    const size_t n = std::min(kBlock, kLength - pos);
    if (!rig.block<T>(in, out, pos, n).ok()) {
      ADD_FAILURE() << label << ": block at " << pos << " failed";
      return out;
    }
    const auto snap = rig.telemetry->snapshot(seq);
    if (!snap.frame) continue;
    seq = snap.frame->seq;
    const telemetry::LevelTelemetry& level = snap.frame->output;
    for (size_t c = 0; c < 2; ++c) {
      bool bad = false;
      double finite_peak = 0.0;
      for (size_t j = pos; j < pos + n; ++j) {
        if (std::isfinite(out[c][j])) {
          finite_peak = std::max(finite_peak, std::abs(out[c][j]));
        } else {
          bad = true;
        }
      }
      if (!bad) continue;
      const double floor = std::max(-120.0, db(finite_peak)) - 0.01;
      const telemetry::ChannelLevelTelemetry& channel = level.channels[c];
      for (const auto& [name, reading] :
           {std::pair{"peak", level.peak_db}, {"true peak", level.true_peak_db},
            {"channel peak", channel.peak_db}, {"channel true peak", channel.true_peak_db}}) {
        EXPECT_TRUE(std::isfinite(reading)) << label << ": " << name << " at " << pos;
        EXPECT_GT(reading, -120.0f) << label << ": " << name << " reads silence at " << pos;
        EXPECT_GE(reading, floor) << label << ": " << name << " below the block's peak at " << pos;
      }
      EXPECT_TRUE(level.over_dbfs && level.over_true_peak && channel.over_dbfs &&
                  channel.over_true_peak)
          << label << ": no over at " << pos;
      EXPECT_TRUE(std::isfinite(channel.rms_db) && channel.rms_db > -120.0f)
          << label << ": RMS reads " << channel.rms_db << " at " << pos;
    }
  }
  return out;
}

void expect_recovers(const Signal& out, const Signal& reference, const std::string& label) {
  size_t last_bad = 0;
  for (const auto& channel : out) {
    for (size_t j = 0; j < kLength; ++j) {
      if (!std::isfinite(channel[j])) last_bad = std::max(last_bad, j);
    }
  }
  EXPECT_LT(last_bad, kBadAt + kFiniteWithin) << label << ": non-finite until " << last_bad;
  double worst = 0.0;
  for (size_t c = 0; c < 2; ++c) {
    for (size_t j = kBadAt + kSecond; j < kLength; ++j) {
      const double difference = std::abs(out[c][j] - reference[c][j]);
      if (!(difference <= worst)) worst = difference;  // a NaN stays
    }
  }
  EXPECT_LE(worst, kAfterASecond) << label << ": a second later";
}

// Every bad value, in both sample widths, for one set of device settings.
void expect_every_bad_value_recovers(const std::function<void(BrimletControlState&)>& setup,
                                     const std::string& name) {
  const Signal clean = sine(std::nullopt);
  for (const bool wide : {false, true}) {
    const std::string width = wide ? ", 64-bit" : ", 32-bit";
    ProcessorRig reference_rig(kRate, kBlock, 2, setup);
    const Signal reference = wide ? render<double>(reference_rig, clean, name + width)
                                  : render<float>(reference_rig, clean, name + width);
    for (const double bad : kBadValues) {
      const std::string label = name + width + ", " + std::to_string(bad);
      ProcessorRig rig(kRate, kBlock, 2, setup);
      const Signal out =
          wide ? render<double>(rig, sine(bad), label) : render<float>(rig, sine(bad), label);
      expect_recovers(out, reference, label);
    }
  }
}

TEST(NonFiniteInput, EveryFactorAndPhaseModeRecovers) {
  for (const OversamplingChoice& mode : kEveryFactor) {
    for (const PhaseMode phase : {PhaseMode::LinearPhase, PhaseMode::MinimumPhase}) {
      expect_every_bad_value_recovers(
          [&](BrimletControlState& c) {
            mode.apply(c);
            c.set_phase_mode(phase);
          },
          std::string(mode.name) +
              (phase == PhaseMode::MinimumPhase ? " minimum phase" : " linear phase"));
    }
  }
}

// The other settings that change the path a sample takes, in minimum phase (whose filters are
// recursive) unless the row says otherwise.
TEST(NonFiniteInput, EveryPathRecovers) {
  struct Row {
    const char* name;
    std::function<void(BrimletControlState&)> setup;
  };
  const auto db_value = [](BrimletParamId row, double value) {
    return parameters::decibel_to_normalized(row, value);
  };
  const Row rows[] = {
      {"order 6", [](BrimletControlState& c) { c.set_filter_order(6); }},
      {"order 10", [](BrimletControlState& c) { c.set_filter_order(10); }},
      {"order 12, 64x", [](BrimletControlState& c) {
         c.set_filter_order(12);
         c.set_oversampling_mode(OversamplingMode::Maximum);
       }},
      {"bypass", [](BrimletControlState& c) { c.store(BrimletParamId::Bypass, 1.0); }},
      {"delta monitor", [](BrimletControlState& c) { c.set_monitor_mode(MonitorMode::Delta); }},
      {"bypass monitor", [](BrimletControlState& c) { c.set_monitor_mode(MonitorMode::Bypass); }},
      {"strict ceiling off", [](BrimletControlState& c) { c.set_strict_ceiling(StrictCeiling::Off); }},
      {"hard clip ceiling",
       [](BrimletControlState& c) { c.set_strict_ceiling(StrictCeiling::HardClip); }},
      {"inflator, +12 dB drive, half wet",
       [&](BrimletControlState& c) {
         c.store(BrimletParamId::InflateEnable, 1.0);
         c.store(BrimletParamId::Inflate, 0.7);
         c.store(BrimletParamId::InputGain, db_value(BrimletParamId::InputGain, 12.0));
         c.store(BrimletParamId::DryWet, 0.5);
       }},
      {"ADAA off", [](BrimletControlState& c) { c.set_adaa_enabled(false); }},
      {"ADAA off, linear phase, delta monitor", [](BrimletControlState& c) {
         c.set_adaa_enabled(false);
         c.set_phase_mode(PhaseMode::LinearPhase);
         c.set_monitor_mode(MonitorMode::Delta);
       }},
  };
  for (const Row& row : rows) {
    expect_every_bad_value_recovers(
        [&](BrimletControlState& c) {
          c.set_oversampling_mode(OversamplingMode::Balanced);
          c.set_phase_mode(PhaseMode::MinimumPhase);
          row.setup(c);
        },
        row.name);
  }
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor::testing
