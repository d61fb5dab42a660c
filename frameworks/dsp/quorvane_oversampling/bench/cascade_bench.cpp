// Up- plus down-sampling cost per base-rate sample, 512-sample blocks, for one channel and for
// a stereo pair run together (per sample of one channel), in each instruction set this CPU runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>

#include "quorvane_oversampling/cascade.h"

namespace quorvane_oversampling {
namespace {

using quorvane_simd::InstructionSet;

constexpr std::size_t kBlock = 512;

template <class T>
StageChain<T> chain_for(bool minimum_phase, unsigned stages, InstructionSet set) {
  return minimum_phase ? *build_iir_cascade<T>(8, stages, set)
                       : build_fir_cascade<T>(stages, true, set);
}

struct Config {
  InstructionSet set;
  bool minimum_phase;
  unsigned stages;
};

// The arguments of a run; none (and the run skipped) when the CPU lacks the instruction set.
std::optional<Config> config_of(benchmark::State& state) {
  const Config config{static_cast<InstructionSet>(state.range(0)), state.range(1) != 0,
                      static_cast<unsigned>(state.range(2))};
  if (quorvane_simd::cpu_supports(config.set)) return config;
  state.SkipWithError("instruction set not supported by this CPU");
  return std::nullopt;
}

void finish(benchmark::State& state, std::size_t channels, const Config& config) {
  const auto [set, minimum_phase, stages] = config;
  // Seconds per base-rate sample of one channel, printed with an SI prefix ("25.3n" = 25.3 ns).
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(kBlock * channels),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(std::string(quorvane_simd::instruction_set_name(set)) + ", " +
                 (minimum_phase ? "minimum phase order 8, " : "linear phase, ") +
                 std::to_string(1 << stages) + "x" + (channels == 2 ? ", stereo pair" : ""));
}

template <class T>
void BM_UpDown(benchmark::State& state) {
  const auto config = config_of(state);
  if (!config) return;
  const unsigned stages = config->stages;
  auto chain = chain_for<T>(config->minimum_phase, stages, config->set);
  Cascade<T> cascade(kBlock, 64);
  std::vector<T> in(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) in[i] = static_cast<T>(0.5 * std::sin(0.01 * i));
  for (auto _ : state) {
    cascade.load(in);
    cascade.upsample(chain, stages);
    cascade.downsample(chain, stages);
    benchmark::DoNotOptimize(cascade.output().data());
  }
  finish(state, 1, *config);
}

template <class T>
void BM_UpDownPair(benchmark::State& state) {
  const auto config = config_of(state);
  if (!config) return;
  const unsigned stages = config->stages;
  auto left_chain = chain_for<T>(config->minimum_phase, stages, config->set);
  auto right_chain = chain_for<T>(config->minimum_phase, stages, config->set);
  Cascade<T> left(kBlock, 64), right(kBlock, 64);
  std::vector<T> in(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) in[i] = static_cast<T>(0.5 * std::sin(0.01 * i));
  for (auto _ : state) {
    left.load(in);
    right.load(in);
    left.upsample_pair(right, left_chain, right_chain, stages);
    left.downsample_pair(right, left_chain, right_chain, stages);
    benchmark::DoNotOptimize(left.output().data());
    benchmark::DoNotOptimize(right.output().data());
  }
  finish(state, 2, *config);
}

void Args(benchmark::internal::Benchmark* b) {
  for (int set : {0, 1}) {
    for (int minimum_phase : {0, 1}) {
      for (int stages : {2, 4, 6}) b->Args({set, minimum_phase, stages});
    }
  }
}

void PairArgs(benchmark::internal::Benchmark* b) {
  for (int set : {0, 1}) {
    for (int stages : {2, 4, 6}) b->Args({set, 1, stages});
  }
}

BENCHMARK(BM_UpDown<float>)->Apply(Args);
BENCHMARK(BM_UpDown<double>)->Apply(Args);
BENCHMARK(BM_UpDownPair<float>)->Apply(PairArgs);
BENCHMARK(BM_UpDownPair<double>)->Apply(PairArgs);

}  // namespace
}  // namespace quorvane_oversampling
