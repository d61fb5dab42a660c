// ns per oversampled sample of the composite anti-aliased clip in a steady knee region: the
// settings stay put, so the cost is the antiderivative evaluations, not cache rebuilds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "clip_curve/composite_adaa.h"

namespace brimlet_core_device::clip_curve {
namespace {

constexpr size_t kBlock = 4096;

template <class T>
void BM_CompositeAdaaKnee(benchmark::State& state) {
  const auto clip = parameters::clip_curve_settings<T>(0.875, 1.0, 0.5);
  const auto inflator = inflator_settings<T>(0.3);
  // A slow sine that stays between the knee start and the full-clip level.
  std::vector<T> input(kBlock);
  for (size_t i = 0; i < kBlock; ++i) {
    input[i] = static_cast<T>(1.0 + 0.25 * std::sin(0.01 * static_cast<double>(i)));
  }
  std::vector<T> output(kBlock);
  CompositeAdaa adaa;
  T xp = input.back();
  for (auto _ : state) {
    for (size_t i = 0; i < kBlock; ++i) {
      output[i] = adaa.process_sample(clip, inflator, input[i], xp);
      xp = input[i];
    }
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  // Seconds per sample, printed with an SI prefix ("33n" is 33 ns).
  state.counters["per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_CompositeAdaaKnee<float>)->Name("CompositeAdaa/knee/f32");
BENCHMARK(BM_CompositeAdaaKnee<double>)->Name("CompositeAdaa/knee/f64");

}  // namespace
}  // namespace brimlet_core_device::clip_curve
