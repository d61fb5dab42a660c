// The whole processor on stereo 48 kHz audio in 512-frame blocks at default settings (ADAA on,
// limiter, every meter), per oversampling factor (the custom ones included), phase mode,
// instruction set of the signal kernels and sample width. "x_realtime" is seconds of audio
// processed per second of one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "core_device_interface/processor.h"
#include "parameters/control_state.h"
#include "parameters/conversions.h"
#include "pelvar_audio_buffer/audio_port_buffers.h"
#include "pelvar_audio_buffer/owned_audio_buffer.h"
#include "pelvar_event/event_list.h"
#include "precision_processor/precision_processor.h"
#include "telemetry/atomic.h"

namespace {

using namespace brimlet_core_device;
using parameters::OversamplingMode;
using parameters::PhaseMode;

constexpr double kRate = 48000.0;
constexpr size_t kBlock = 512;

OversamplingMode mode_for(int factor) {
  switch (factor) {
    case 1:
      return OversamplingMode::Off;
    case 4:
      return OversamplingMode::Balanced;
    case 16:
      return OversamplingMode::Quality;
    case 32:
      return OversamplingMode::Ultra;
    case 64:
      return OversamplingMode::Maximum;
    default:
      return OversamplingMode::Custom;
  }
}

template <class T>
void run_processor(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const bool minimum_phase = state.range(1) != 0;
  const auto set = static_cast<quorvane_simd::InstructionSet>(state.range(2));
  if (!quorvane_simd::cpu_supports(set)) {
    state.SkipWithError("instruction set not supported by this CPU");
    return;
  }
  auto controls = std::make_shared<parameters::BrimletControlState>();
  controls->set_oversampling_mode(mode_for(factor));
  controls->set_custom_factor(static_cast<uint32_t>(factor));
  controls->set_phase_mode(minimum_phase ? PhaseMode::MinimumPhase : PhaseMode::LinearPhase);
  // Drive the clipper (+6 dB) so the shaping and the limiter have work to do.
  controls->store(parameters::BrimletParamId::InputGain,
                  parameters::decibel_to_normalized(parameters::BrimletParamId::InputGain, 6.0));
  auto telemetry = std::make_shared<telemetry::AtomicTelemetry>();
  precision_processor::PrecisionProcessor processor(controls, telemetry, kBlock, kRate, set);

  pelvar_audio_buffer::OwnedAudioBuffer<T> in(2, kBlock), out(2, kBlock);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-0.7f, 0.7f);
  for (size_t c = 0; c < 2; ++c) {
    const std::span<T> channel = *in.view().channel_mut(c);
    for (T& v : channel) v = dist(rng);
  }
  const std::vector<pelvar_audio_buffer::AudioBufferMut<T>> ins{in.view()}, outs{out.view()};
  pelvar_event::DeviceEventList events(16), notes(16);
  pelvar_event::ParamEventList params(16);
  pelvar_audio_buffer::AudioPortBuffers<T> buffers(ins, outs, kBlock, kBlock, 0);
  const core_device_interface::DeviceProcessContext context{buffers, events,       notes,
                                                            params,  std::nullopt, false};
  for (int i = 0; i < 20; ++i) (void)processor.process(context);  // past the first fades

  for (auto _ : state) {
    auto result = processor.process(context);
    benchmark::DoNotOptimize(result);
  }
  const double audio_seconds = static_cast<double>(kBlock) / kRate;
  state.counters["x_realtime"] = benchmark::Counter(
      audio_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(factor) + "x " + (minimum_phase ? "minimum" : "linear") + ", " +
                 quorvane_simd::instruction_set_name(set) + ", " +
                 std::to_string(8 * sizeof(T)) + "-bit");
}

// Arguments: factor, minimum phase, instruction set, 64-bit samples.
void BM_PrecisionProcessor(benchmark::State& state) {
  if (state.range(3) != 0) {
    run_processor<double>(state);
  } else {
    run_processor<float>(state);
  }
}

BENCHMARK(BM_PrecisionProcessor)
    ->ArgsProduct({{1, 2, 4, 8, 16, 32, 64}, {0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
