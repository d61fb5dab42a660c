// Finite input samples of any size, end to end: samples near the top of the float range (3e38,
// -3e38, 1e38), alone and in bursts, give finite output in every oversampling and phase mode,
// at Input Gain 0 dB and at its top, in both sample widths and with the Delta and the Bypass
// monitor; a signal that stays within ±1e30 comes out as it always did, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "parameters/conversions.h"
#include "processor_rig.h"

namespace brimlet_core_device::precision_processor::testing {
namespace {

using parameters::MonitorMode;
using parameters::PhaseMode;
using parameters::StrictCeiling;

constexpr double kRate = 48000.0;
constexpr size_t kBlock = 512;
constexpr size_t kLength = 8192;

// A stereo sine at -6 dBFS with `huge` samples on it: on channel 0 one each of +huge, -huge and
// +huge/3, then a burst of 100 of each; on channel 1 a burst whose signs alternate, which drives
// the filters hardest.
Signal sine_with(double huge) {
  Signal s(2, std::vector<double>(kLength));
  for (size_t c = 0; c < 2; ++c) {
    for (size_t j = 0; j < kLength; ++j) {
      s[c][j] = 0.5 * std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(j) / kRate +
                               static_cast<double>(c));
    }
  }
  const double values[] = {huge, -huge, huge / 3.0};
  for (size_t v = 0; v < 3; ++v) {
    s[0][1000 + 500 * v] = values[v];
    for (size_t j = 0; j < 100; ++j) s[0][3000 + 1000 * v + j] = values[v];
  }
  for (size_t j = 0; j < 100; ++j) s[1][2000 + j] = j % 2 == 0 ? huge : -huge;
  return s;
}

template <class T>
Signal render(const Signal& in, const std::function<void(BrimletControlState&)>& setup) {
  ProcessorRig rig(kRate, kBlock, 2, setup);
  Signal out = constant(2, kLength, 0.0);
  for (size_t pos = 0; pos < kLength; pos += kBlock) {
    if (!rig.block<T>(in, out, pos, kBlock).ok()) ADD_FAILURE() << "block at " << pos;
  }
  return out;
}

struct Row {
  const char* name;
  std::function<void(BrimletControlState&)> setup;
};

const Row kRows[] = {
    {"", [](BrimletControlState&) {}},
    {", Delta monitor", [](BrimletControlState& c) { c.set_monitor_mode(MonitorMode::Delta); }},
    {", Bypass monitor", [](BrimletControlState& c) { c.set_monitor_mode(MonitorMode::Bypass); }},
    {", strict ceiling off, ADAA off",
     [](BrimletControlState& c) {
       c.set_strict_ceiling(StrictCeiling::Off);
       c.set_adaa_enabled(false);
     }},
};

TEST(HugeInput, EveryModeGivesFiniteOutput) {
  const Signal in = sine_with(3e38);
  for (const OversamplingChoice& mode : kEveryFactor) {
    for (const PhaseMode phase : {PhaseMode::LinearPhase, PhaseMode::MinimumPhase}) {
      for (const double gain : {0.0, 12.0}) {
        for (const Row& row : kRows) {
          const auto setup = [&](BrimletControlState& c) {
            mode.apply(c);
            c.set_phase_mode(phase);
            c.store(BrimletParamId::InputGain,
                    parameters::decibel_to_normalized(BrimletParamId::InputGain, gain));
            row.setup(c);
          };
          for (const bool wide : {false, true}) {
            const std::string label =
                std::string(mode.name) +
                (phase == PhaseMode::MinimumPhase ? " minimum phase" : " linear phase") + ", +" +
                std::to_string(static_cast<int>(gain)) + " dB" + row.name +
                (wide ? ", 64-bit" : ", 32-bit");
            const Signal out = wide ? render<double>(in, setup) : render<float>(in, setup);
            size_t bad = 0;
            size_t first = kLength;
            for (const auto& channel : out) {
              for (size_t j = 0; j < kLength; ++j) {
                if (std::isfinite(channel[j])) continue;
                ++bad;
                first = std::min(first, j);
              }
            }
            EXPECT_EQ(bad, 0u) << label << ": non-finite from " << first;
          }
        }
      }
    }
  }
}

// Output checksums, over every mode in both phase modes and both widths, of the sine with
// samples at ±1e30 (the largest that must pass as they always did), recorded before samples
// larger than that came to be limited. One per instruction set: the AVX2+FMA filters round
// their fused multiply-adds differently from the baseline.
TEST(HugeInput, SamplesWithin1e30PassAsTheyAlwaysDid) {
  const Signal in = sine_with(1e30);
  uint64_t h = 0xcbf29ce484222325ull;
  const auto add = [&h](uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 0x100000001b3ull;
    }
  };
  size_t bad = 0;
  for (const OversamplingChoice& mode : kEveryFactor) {
    for (const PhaseMode phase : {PhaseMode::LinearPhase, PhaseMode::MinimumPhase}) {
      const auto setup = [&](BrimletControlState& c) {
        mode.apply(c);
        c.set_phase_mode(phase);
      };
      for (const bool wide : {false, true}) {
        const Signal out = wide ? render<double>(in, setup) : render<float>(in, setup);
        for (const auto& channel : out) {
          for (const double v : channel) {
            add(std::bit_cast<uint64_t>(v));
            bad += std::isfinite(v) ? 0 : 1;
          }
        }
      }
    }
  }
  EXPECT_EQ(bad, 0u) << "non-finite output samples";
  const bool baseline =
      quorvane_simd::detected_instruction_set() == quorvane_simd::InstructionSet::Sse2;
  EXPECT_EQ(h, baseline ? 0x9a4a16a88a14171bull : 0x3bfce3d04d2d296cull) << std::hex << "0x" << h;
}

}  // namespace
}  // namespace brimlet_core_device::precision_processor::testing
