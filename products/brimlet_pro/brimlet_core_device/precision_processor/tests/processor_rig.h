// A host stand-in for the processor tests: owns the control and telemetry blocks, the port
// buffers and the event lists, and feeds whole signals through in blocks of either width.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "core_device_interface/processor.h"
#include "parameters/control_state.h"
#include "pelvar_audio_buffer/audio_port_buffers.h"
#include "pelvar_audio_buffer/owned_audio_buffer.h"
#include "pelvar_event/event_list.h"
#include "precision_processor/precision_processor.h"
#include "telemetry/atomic.h"

namespace brimlet_core_device::precision_processor::testing {

using parameters::BrimletControlState;
using parameters::BrimletParamId;
using Signal = std::vector<std::vector<double>>;  // [channel][frame]

template <class T>
struct PortStorage {
  PortStorage(size_t channels, size_t frames) : in(channels, frames), out(channels, frames) {
    in_views.push_back(in.view());
    out_views.push_back(out.view());
  }
  pelvar_audio_buffer::OwnedAudioBuffer<T> in;
  pelvar_audio_buffer::OwnedAudioBuffer<T> out;
  std::vector<pelvar_audio_buffer::AudioBufferMut<T>> in_views;
  std::vector<pelvar_audio_buffer::AudioBufferMut<T>> out_views;
};

struct ProcessorRig {
  explicit ProcessorRig(
      double rate = 48000.0, size_t max_block = 512, size_t channels = 2,
      const std::function<void(BrimletControlState&)>& setup = {},
      quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set())
      : controls(std::make_shared<BrimletControlState>()),
        telemetry(std::make_shared<telemetry::AtomicTelemetry>()),
        storage32(channels, max_block * 2),
        storage64(channels, max_block * 2),
        events(pelvar_event::kInstanceEventListCapacity),
        note_output(16),
        param_output(16),
        max_block(max_block) {
    if (setup) setup(*controls);
    processor = std::make_unique<PrecisionProcessor>(controls, telemetry, max_block, rate, set);
  }

  // One segment of n frames in the given width: input from `in` at `pos`, output into `out`.
  template <class T>
  base::Result<core_device_interface::ProcessOutcome, RealtimeError> block(const Signal& in,
                                                                           Signal& out, size_t pos,
                                                                           size_t n,
                                                                           bool offline = false) {
    PortStorage<T>& s = storage<T>();
    for (size_t c = 0; c < in.size(); ++c) {
      auto ch = *s.in.view().channel_mut(c);
      for (size_t j = 0; j < n; ++j) ch[j] = static_cast<T>(in[c][pos + j]);
    }
    pelvar_audio_buffer::AudioPortBuffers<T> buffers(s.in_views, s.out_views, s.in.frames(), n, 0);
    core_device_interface::DeviceProcessContext context{buffers,      events,       note_output,
                                                        param_output, std::nullopt, offline};
    auto result = processor->process(context);
    events.clear();
    if (result) {
      for (size_t c = 0; c < out.size(); ++c) {
        auto ch = *s.out.view().channel(c);
        for (size_t j = 0; j < n; ++j) out[c][pos + j] = static_cast<double>(ch[j]);
      }
    }
    return result;
  }

  // The whole signal in blocks of `block_len`; `wide(i)` picks 64-bit for block i.
  template <class Wide>
  Signal run(const Signal& in, size_t block_len, Wide wide) {
    Signal out(in.size(), std::vector<double>(in[0].size(), 0.0));
    size_t i = 0;
    for (size_t pos = 0; pos < in[0].size(); pos += block_len, ++i) {
      const size_t n = std::min(block_len, in[0].size() - pos);
      const bool ok =
          wide(i) ? block<double>(in, out, pos, n).ok() : block<float>(in, out, pos, n).ok();
      if (!ok) ADD_FAILURE() << "block " << i << " failed";
    }
    return out;
  }
  Signal run32(const Signal& in, size_t block_len = 512) {
    return run(in, block_len, [](size_t) { return false; });
  }
  Signal run64(const Signal& in, size_t block_len = 512) {
    return run(in, block_len, [](size_t) { return true; });
  }

  void param_event(BrimletParamId row, double value, uint32_t time) {
    (void)events.push(pelvar_event::DeviceEvent::param(pelvar_event::ParamEventKind::Value,
                                                       parameters::param_id(row), value, time));
  }

  template <class T>
  PortStorage<T>& storage() {
    if constexpr (std::is_same_v<T, float>)
      return storage32;
    else
      return storage64;
  }

  std::shared_ptr<BrimletControlState> controls;
  std::shared_ptr<telemetry::AtomicTelemetry> telemetry;
  PortStorage<float> storage32;
  PortStorage<double> storage64;
  pelvar_event::DeviceEventList events;
  pelvar_event::DeviceEventList note_output;
  pelvar_event::ParamEventList param_output;
  size_t max_block;
  std::unique_ptr<PrecisionProcessor> processor;
};

// An oversampling factor as the user picks it: a mode, and the custom factor with it.
struct OversamplingChoice {
  parameters::OversamplingMode mode;
  uint32_t custom_factor;
  const char* name;
  void apply(BrimletControlState& c) const {
    c.set_oversampling_mode(mode);
    c.set_custom_factor(custom_factor);
  }
};

// Every factor: the fixed modes and the custom ones.
inline constexpr OversamplingChoice kEveryFactor[] = {
    {parameters::OversamplingMode::Off, 8, "1x"},
    {parameters::OversamplingMode::Custom, 2, "2x"},
    {parameters::OversamplingMode::Balanced, 8, "4x"},
    {parameters::OversamplingMode::Custom, 8, "8x"},
    {parameters::OversamplingMode::Quality, 8, "16x"},
    {parameters::OversamplingMode::Ultra, 8, "32x"},
    {parameters::OversamplingMode::Maximum, 8, "64x"},
};

inline Signal constant(size_t channels, size_t frames, double value) {
  return Signal(channels, std::vector<double>(frames, value));
}

inline Signal noise(size_t channels, size_t frames, double amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-amplitude, amplitude);
  Signal s(channels, std::vector<double>(frames));
  for (auto& ch : s)
    for (double& v : ch) v = dist(rng);
  return s;
}

// Full-scale squares of a few periods, different per channel.
inline Signal squares(size_t channels, size_t frames) {
  Signal s(channels, std::vector<double>(frames));
  for (size_t c = 0; c < channels; ++c) {
    const size_t half = 37 + 20 * c;
    for (size_t j = 0; j < frames; ++j) s[c][j] = (j / half) % 2 == 0 ? 1.0 : -1.0;
  }
  return s;
}

inline double max_abs(const Signal& s, size_t from = 0) {
  double m = 0.0;
  for (const auto& ch : s)
    for (size_t j = from; j < ch.size(); ++j) m = std::max(m, std::abs(ch[j]));
  return m;
}

}  // namespace brimlet_core_device::precision_processor::testing
