// Loudness meter throughput, stereo 48 kHz in 512-frame blocks, side by side with libebur128
// on the same buffer. Argument 1 takes the three readings once per block as the processor
// does; argument 0 measures the sample path alone. libebur128 recomputes its gated
// integration from every block so far on each read, so its "with readings" figure falls as
// the run grows. BM_IntegratedStep times the 100 ms step alone (one block offered to the
// gate, then its reading) for a programme whose level, the argument in LUFS, puts the
// relative gate at the bottom of the histogram (-60) or high in it (-10).
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "loudness/integrated.h"
#include "loudness/loudness_meter.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 48000;  // one second
constexpr std::size_t kBlock = 512;

struct Buffer {
  std::vector<float> left, right, interleaved;
  Buffer() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (std::size_t i = 0; i < kFrames; ++i) {
      left.push_back(dist(rng));
      right.push_back(dist(rng));
      interleaved.push_back(left.back());
      interleaved.push_back(right.back());
    }
  }
};

const Buffer& buffer() {
  static const Buffer b;
  return b;
}

void set_rate(benchmark::State& state) {
  state.counters["samples_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kFrames * 2), benchmark::Counter::kIsRate);
}

void BM_LoudnessMeter(benchmark::State& state) {
  const Buffer& b = buffer();
  brimlet_core_device::loudness::LoudnessMeter meter(kRate);
  for (auto _ : state) {
    for (std::size_t pos = 0; pos < kFrames; pos += kBlock) {
      const std::size_t n = std::min(kBlock, kFrames - pos);
      const std::array<std::span<const float>, 2> ch{
          std::span<const float>(b.left.data() + pos, n),
          std::span<const float>(b.right.data() + pos, n)};
      meter.process(ch, n, true);
      if (!state.range(0)) continue;
      benchmark::DoNotOptimize(meter.momentary());
      benchmark::DoNotOptimize(meter.short_term());
      benchmark::DoNotOptimize(meter.integrated_reading());
    }
  }
  set_rate(state);
}
BENCHMARK(BM_LoudnessMeter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Libebur128(benchmark::State& state) {
  const Buffer& b = buffer();
  ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(kRate),
                                   EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I);
  for (auto _ : state) {
    for (std::size_t pos = 0; pos < kFrames; pos += kBlock) {
      const std::size_t n = std::min(kBlock, kFrames - pos);
      ebur128_add_frames_float(st, b.interleaved.data() + 2 * pos, n);
      if (!state.range(0)) continue;
      double m = 0, s = 0, i = 0;
      ebur128_loudness_momentary(st, &m);
      ebur128_loudness_shortterm(st, &s);
      ebur128_loudness_global(st, &i);
      benchmark::DoNotOptimize(m + s + i);
    }
  }
  ebur128_destroy(&st);
  set_rate(state);
}
BENCHMARK(BM_Libebur128)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_IntegratedStep(benchmark::State& state) {
  // An hour of 400 ms blocks within 3 LU of the programme level, offered again in turn.
  constexpr std::size_t kHour = 36000;
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> spread(-3.0, 3.0);
  const double level = static_cast<double>(state.range(0));
  std::vector<double> energies;
  for (std::size_t i = 0; i < kHour; ++i)
    energies.push_back(std::pow(10.0, (level + spread(rng) + 0.691) / 10.0));
  brimlet_core_device::loudness::IntegratedLoudness gate;
  for (double e : energies) gate.add_block(e);
  std::size_t next = 0;
  for (auto _ : state) {
    gate.add_block(energies[next]);
    benchmark::DoNotOptimize(gate.reading());
    next = next + 1 == kHour ? 0 : next + 1;
  }
}
BENCHMARK(BM_IntegratedStep)->Arg(-60)->Arg(-10);

}  // namespace
