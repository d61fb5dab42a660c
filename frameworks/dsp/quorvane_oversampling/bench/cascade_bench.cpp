// Up- plus down-sampling cost per base-rate sample, for one channel, 512-sample blocks.
#include <benchmark/benchmark.h>

#include <cmath>

#include "quorvane_oversampling/cascade.h"

namespace quorvane_oversampling {
namespace {

constexpr std::size_t kBlock = 512;

template <class T>
void BM_UpDown(benchmark::State& state) {
  const bool minimum_phase = state.range(0) != 0;
  const unsigned stages = static_cast<unsigned>(state.range(1));
  auto chain = minimum_phase ? *build_iir_cascade<T>(8, stages) : build_fir_cascade<T>(stages, true);
  Cascade<T> cascade(kBlock, 64);
  std::vector<T> in(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) in[i] = static_cast<T>(0.5 * std::sin(0.01 * i));
  for (auto _ : state) {
    cascade.load(in);
    cascade.upsample(chain, stages);
    cascade.downsample(chain, stages);
    benchmark::DoNotOptimize(cascade.output().data());
  }
  // Seconds per base-rate sample, printed with an SI prefix (e.g. "25.3n" = 25.3 ns).
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(kBlock), benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
  state.SetLabel(std::string(minimum_phase ? "minimum phase order 8, " : "linear phase, ") +
                 std::to_string(1 << stages) + "x");
}

void Args(benchmark::internal::Benchmark* b) {
  for (int minimum_phase : {0, 1}) {
    for (int stages : {2, 4, 6}) b->Args({minimum_phase, stages});
  }
}

BENCHMARK(BM_UpDown<float>)->Apply(Args);
BENCHMARK(BM_UpDown<double>)->Apply(Args);

}  // namespace
}  // namespace quorvane_oversampling
