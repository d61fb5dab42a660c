// Cost of one realtime log record on the audio thread, and of asking first.
#include <benchmark/benchmark.h>

#include "zorv_log/rt.h"

namespace {

using zorv_log::Level;

void BM_RtLogEnabledWithoutWriter(benchmark::State& state) {
  zorv_log::rt::init_rt_ring();
  zorv_log::rt::disable_rt_log();
  for (auto _ : state) {
    benchmark::DoNotOptimize(zorv_log::rt::rt_log_enabled(Level::Debug, "zorv_clap_adapter::abi"));
  }
}
BENCHMARK(BM_RtLogEnabledWithoutWriter);

void BM_WriteRtLogPlain(benchmark::State& state) {
  zorv_log::rt::enable_rt_log();
  for (auto _ : state) {
    zorv_log::rt::write_rt_log(Level::Error, "zorv_clap_adapter::abi::process",
                               "process: invalid audio buffers");
  }
  zorv_log::rt::disable_rt_log();
}
BENCHMARK(BM_WriteRtLogPlain);

void BM_WriteRtLogFormatted(benchmark::State& state) {
  zorv_log::rt::enable_rt_log();
  uint32_t frames = 0;
  for (auto _ : state) {
    zorv_log::rt::write_rt_log(Level::Warn, "pelvar::processor_adapter",
                               "event list full frames={} port={} gain={:.2}", ++frames, 1, 0.5);
  }
  zorv_log::rt::disable_rt_log();
}
BENCHMARK(BM_WriteRtLogFormatted);

}  // namespace
