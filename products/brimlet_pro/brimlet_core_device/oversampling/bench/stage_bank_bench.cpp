// One shaping bank at 16x, linear phase, with ADAA, float, stereo: cost per base-rate sample
// (both channels), 512-sample blocks, a signal that drives the knee, in each instruction set.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "clip_curve/inflator.h"
#include "oversampling/stage_bank.h"
#include "parameters/clip_curve_settings.h"

namespace brimlet_core_device::oversampling {
namespace {

constexpr std::size_t kBlock = 512;

void BM_ShapingBank16xAdaaFloatStereo(benchmark::State& state) {
  const bool inflate = state.range(0) != 0;
  const auto set = static_cast<quorvane_simd::InstructionSet>(state.range(1));
  if (!quorvane_simd::cpu_supports(set)) {
    state.SkipWithError("instruction set not supported by this CPU");
    return;
  }
  StageBank<float> bank(kBlock, 16, 8, true, false, set);
  bank.with_residual();
  const ClipCurveSettings<float> clip{0.5f, 0.9f, 0.6f, 2.5f, false};
  const auto inflator = clip_curve::inflator_settings<float>(inflate ? 0.7 : 0.0);
  std::vector<ClipCurveSettings<float>> clips(kBlock, clip);
  std::vector<InflatorSettings<float>> inflators(kBlock, inflator);
  std::array<std::vector<float>, 2> in, out;
  for (int ch = 0; ch < 2; ++ch) {
    in[ch].resize(kBlock);
    out[ch].resize(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) in[ch][i] = 1.2f * std::sin(0.03f * i + ch);
  }
  const ShapingInput<float> shaping{clips, inflators, ShapingMode::Adaa};
  for (auto _ : state) {
    (void)bank.configure(kBlock, 16, 8, true, false);
    for (int ch = 0; ch < 2; ++ch) {
      auto report = bank.process(ch, in[ch], std::span<float>(out[ch]), shaping, std::nullopt);
      benchmark::DoNotOptimize(report);
    }
    benchmark::DoNotOptimize(out[0].data());
  }
  // Seconds per base-rate sample frame (both channels), printed with an SI prefix.
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(kBlock),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(
      std::string(inflate ? "inflator on (composite ADAA), " : "inflator off (clip-only ADAA), ") +
      quorvane_simd::instruction_set_name(set));
}
BENCHMARK(BM_ShapingBank16xAdaaFloatStereo)->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace
}  // namespace brimlet_core_device::oversampling
