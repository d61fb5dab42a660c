// The whole processor on stereo 48 kHz audio in 512-frame blocks at default settings (ADAA on,
// limiter, every meter), per oversampling factor (the custom ones included), phase mode,
// instruction set of the signal kernels and sample width; and the same while the oversampling
// settings switch between two configurations without pause, so that every block runs both
// oversampled paths (the cost of a block during a switch). "x_realtime" is seconds of audio
// processed per second of one core. Then the first block of a switch, at small host blocks and
// two sample rates, against a steady block of the dearer setting: thread CPU time, median over
// 20 switches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <memory>
#include <random>
#include <string>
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

// One processor with its host buffers of samples T: stereo noise driven 6 dB into the clipper.
template <class T>
struct Rig {
  Rig(int factor, bool minimum_phase, quorvane_simd::InstructionSet set, double rate = kRate,
      size_t block = kBlock)
      : controls(std::make_shared<parameters::BrimletControlState>()),
        telemetry(std::make_shared<telemetry::AtomicTelemetry>()),
        in(2, block),
        out(2, block),
        ins{in.view()},
        outs{out.view()},
        events(16),
        notes(16),
        params(16),
        buffers(ins, outs, block, block, 0),
        context{buffers, events, notes, params, std::nullopt, false} {
    select(factor, minimum_phase);
    // Drive the clipper (+6 dB) so the shaping and the limiter have work to do.
    controls->store(parameters::BrimletParamId::InputGain,
                    parameters::decibel_to_normalized(parameters::BrimletParamId::InputGain, 6.0));
    processor = std::make_unique<precision_processor::PrecisionProcessor>(controls, telemetry,
                                                                          block, rate, set);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-0.7f, 0.7f);
    for (size_t c = 0; c < 2; ++c) {
      const std::span<T> channel = *in.view().channel_mut(c);
      for (T& v : channel) v = dist(rng);
    }
    for (int i = 0; i < 20; ++i) (void)processor->process(context);  // settled
  }
  void select(int factor, bool minimum_phase) {
    controls->set_oversampling_mode(mode_for(factor));
    controls->set_custom_factor(static_cast<uint32_t>(factor));
    controls->set_phase_mode(minimum_phase ? PhaseMode::MinimumPhase : PhaseMode::LinearPhase);
  }

  std::shared_ptr<parameters::BrimletControlState> controls;
  std::shared_ptr<telemetry::AtomicTelemetry> telemetry;
  pelvar_audio_buffer::OwnedAudioBuffer<T> in, out;
  std::vector<pelvar_audio_buffer::AudioBufferMut<T>> ins, outs;
  pelvar_event::DeviceEventList events, notes;
  pelvar_event::ParamEventList params;
  pelvar_audio_buffer::AudioPortBuffers<T> buffers;
  core_device_interface::DeviceProcessContext context;
  std::unique_ptr<precision_processor::PrecisionProcessor> processor;
};

void count_realtime(benchmark::State& state) {
  const double audio_seconds = static_cast<double>(kBlock) / kRate;
  state.counters["x_realtime"] = benchmark::Counter(
      audio_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

std::string config_name(int factor, bool minimum_phase) {
  return std::to_string(factor) + "x " + (minimum_phase ? "minimum" : "linear");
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
  Rig<T> rig(factor, minimum_phase, set);
  for (auto _ : state) {
    auto result = rig.processor->process(rig.context);
    benchmark::DoNotOptimize(result);
  }
  count_realtime(state);
  state.SetLabel(config_name(factor, minimum_phase) + ", " +
                 quorvane_simd::instruction_set_name(set) + ", " + std::to_string(8 * sizeof(T)) +
                 "-bit");
}

// Arguments: factor, minimum phase, instruction set, 64-bit samples.
void BM_PrecisionProcessor(benchmark::State& state) {
  if (state.range(3) != 0) {
    run_processor<double>(state);
  } else {
    run_processor<float>(state);
  }
}

// The settings move on every second block: a switch (the other path settling, then the
// crossfade) lasts at most 928 samples at 48 kHz, so both paths run in every block. 32-bit
// samples.
void BM_PrecisionProcessorSwitching(benchmark::State& state) {
  const int factor_a = static_cast<int>(state.range(0));
  const bool minimum_a = state.range(1) != 0;
  const int factor_b = static_cast<int>(state.range(2));
  const bool minimum_b = state.range(3) != 0;
  const auto set = static_cast<quorvane_simd::InstructionSet>(state.range(4));
  if (!quorvane_simd::cpu_supports(set)) {
    state.SkipWithError("instruction set not supported by this CPU");
    return;
  }
  Rig<float> rig(factor_a, minimum_a, set);
  uint64_t block = 0;
  for (auto _ : state) {
    if (block++ % 2 == 0) {
      const bool to_b = block % 4 == 1;
      rig.select(to_b ? factor_b : factor_a, to_b ? minimum_b : minimum_a);
    }
    auto result = rig.processor->process(rig.context);
    benchmark::DoNotOptimize(result);
  }
  count_realtime(state);
  state.SetLabel(config_name(factor_a, minimum_a) + " <-> " + config_name(factor_b, minimum_b) +
                 ", " + quorvane_simd::instruction_set_name(set));
}

// The first block of a switch: the block in which the settings change, where the incoming path
// starts over from silence and runs beside the heard one. Its thread CPU time, median over 20
// switches (ten each way, each after the switch before it has ended), beside the median steady
// block of the dearer of the two settings alone (ten blocks after each switch), stereo 32-bit
// noise driven 6 dB. Arguments: the pair of settings (16x <-> 4x linear phase, 16x linear <->
// minimum phase, 64x linear <-> 1x), sample rate, host block, instruction set.
void BM_SwitchFirstBlock(benchmark::State& state) {
  struct Setting {
    int factor;
    bool minimum_phase;
  };
  constexpr std::array<std::array<Setting, 2>, 3> kPairs{{
      {{{16, false}, {4, false}}}, {{{16, false}, {16, true}}}, {{{64, false}, {1, false}}}}};
  const auto& pair = kPairs[static_cast<size_t>(state.range(0))];
  const auto rate = static_cast<double>(state.range(1));
  const auto block = static_cast<size_t>(state.range(2));
  const auto set = static_cast<quorvane_simd::InstructionSet>(state.range(3));
  if (!quorvane_simd::cpu_supports(set)) {
    state.SkipWithError("instruction set not supported by this CPU");
    return;
  }
  Rig<float> rig(pair[0].factor, pair[0].minimum_phase, set, rate, block);
  const auto cpu_us = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
  };
  const auto timed_block = [&] {
    const double start = cpu_us();
    auto result = rig.processor->process(rig.context);
    benchmark::DoNotOptimize(result);
    return cpu_us() - start;
  };
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::vector<double> first;
  std::array<std::vector<double>, 2> steady;
  for (auto _ : state) {
    for (int s = 0; s < 20; ++s) {
      const size_t to = s % 2 == 0 ? 1 : 0;
      rig.select(pair[to].factor, pair[to].minimum_phase);
      first.push_back(timed_block());
      while (rig.processor->path_switch().phase() !=
             oversampling::PathSwitch::Phase::Steady) {
        (void)timed_block();
      }
      for (int k = 0; k < 10; ++k) steady[to].push_back(timed_block());
    }
  }
  const double first_us = median(first);
  const double steady_us = std::max(median(steady[0]), median(steady[1]));
  state.counters["first_block_us"] = first_us;
  state.counters["steady_block_us"] = steady_us;
  state.counters["ratio"] = first_us / steady_us;
  state.SetLabel(config_name(pair[0].factor, pair[0].minimum_phase) + " <-> " +
                 config_name(pair[1].factor, pair[1].minimum_phase) + ", " +
                 std::to_string(static_cast<int>(rate)) + " Hz, " + std::to_string(block) +
                 " frames, " + quorvane_simd::instruction_set_name(set));
}

BENCHMARK(BM_PrecisionProcessor)
    ->ArgsProduct({{1, 2, 4, 8, 16, 32, 64}, {0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrecisionProcessorSwitching)
    ->ArgsProduct({{16}, {0}, {4}, {0}, {0, 1}})
    ->ArgsProduct({{16}, {0}, {16}, {1}, {0, 1}})
    ->ArgsProduct({{64}, {0}, {64}, {1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwitchFirstBlock)
    ->ArgsProduct({{0, 1, 2}, {44100, 96000}, {32, 64, 512}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
