// The resident memory one activated processor adds, by the maximum block the host announces:
// stereo 48 kHz at default settings (16x linear phase, ADAA, limiter, every meter). Each case
// runs in a child process of its own, so that memory freed by an earlier case cannot hide the
// next one's. "activated_MB" is the resident size after activation minus the size before it;
// "after_blocks_MB" adds one full block in each sample width, which touches what activation
// left untouched.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_support/resident_memory.h"
#include "core_device_interface/processor.h"
#include "parameters/control_state.h"
#include "pelvar_audio_buffer/audio_port_buffers.h"
#include "pelvar_audio_buffer/owned_audio_buffer.h"
#include "pelvar_event/event_list.h"
#include "precision_processor/precision_processor.h"
#include "telemetry/atomic.h"

namespace {

using namespace brimlet_core_device;

constexpr double kRate = 48000.0;

template <class T>
void process_full_block(precision_processor::PrecisionProcessor& processor, size_t frames) {
  pelvar_audio_buffer::OwnedAudioBuffer<T> in(2, frames), out(2, frames);
  for (size_t c = 0; c < 2; ++c) {
    const std::span<T> channel = *in.view().channel_mut(c);
    for (size_t i = 0; i < frames; ++i) channel[i] = static_cast<T>((i % 97) / 48.0 - 1.0);
  }
  const std::vector<pelvar_audio_buffer::AudioBufferMut<T>> ins{in.view()}, outs{out.view()};
  pelvar_event::DeviceEventList events(16), notes(16);
  pelvar_event::ParamEventList params(16);
  pelvar_audio_buffer::AudioPortBuffers<T> buffers(ins, outs, frames, frames, 0);
  const core_device_interface::DeviceProcessContext context{buffers, events,       notes,
                                                            params,  std::nullopt, false};
  benchmark::DoNotOptimize(processor.process(context));
}

// In the child: the two figures, in MB.
std::array<double, 2> measure(size_t max_block) {
  auto controls = std::make_shared<parameters::BrimletControlState>();
  auto telemetry = std::make_shared<telemetry::AtomicTelemetry>();
  const double before = bench_support::resident_mb();
  auto processor = std::make_unique<precision_processor::PrecisionProcessor>(controls, telemetry,
                                                                             max_block, kRate);
  const double activated = bench_support::resident_mb();
  process_full_block<float>(*processor, max_block);
  process_full_block<double>(*processor, max_block);
  // The port buffers of the two blocks are the host's, not the instance's: they are freed by now.
  const double after_blocks = bench_support::resident_mb();
  return {activated - before, after_blocks - before};
}

void BM_ActivatedInstanceMemory(benchmark::State& state) {
  const size_t max_block = static_cast<size_t>(state.range(0));
  std::array<double, 2> figures{};
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      const std::array<double, 2> mine = measure(max_block);
      const ssize_t written = write(fds[1], mine.data(), sizeof(mine));
      _exit(written == static_cast<ssize_t>(sizeof(mine)) ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t got = read(fds[0], figures.data(), sizeof(figures));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof(figures)) || status != 0) {
      state.SkipWithError("the measuring child failed");
      return;
    }
  }
  state.counters["activated_MB"] = figures[0];
  state.counters["after_blocks_MB"] = figures[1];
  state.SetLabel("max block " + std::to_string(max_block));
}

BENCHMARK(BM_ActivatedInstanceMemory)
    ->Arg(64)
    ->Arg(512)
    ->Arg(4096)
    ->Arg(8192)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
