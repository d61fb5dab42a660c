// The clipping chain over one event-free stretch: smoothing, input gain, the wet, dry and
// delta stage banks, latency alignment, residual reconstruction, limiter and strict ceiling,
// mix, output gain, monitoring and bypass, and every per-sample meter.
#include <algorithm>
#include <cmath>

#include "precision_processor/crossfade.h"
#include "precision_processor/precision_processor.h"

namespace brimlet_core_device::precision_processor {
namespace {

using oversampling::ShapingInput;
using oversampling::ShapingMode;
using parameters::PhaseMode;

// The stage banks' own answer to an oversized stretch, given before any stage is touched: the
// smoother and the strict ceiling hold buffers of the maximum block only.
constexpr RealtimeError kBlockTooLong{pelvar_error::StatusCode::ResourceExhausted,
                                      "oversampling block exceeds the preallocated maximum size"};

// A NaN already stored is replaced; a NaN candidate never raises.
template <class T>
void raise(T& stored, T candidate) {
  if (candidate > stored || (std::isnan(stored) && !std::isnan(candidate))) stored = candidate;
}

void add_to(telemetry::ChannelMeter& meter, double magnitude) {
  raise(meter.peak, static_cast<float>(magnitude));
  meter.sum_sq += magnitude * magnitude;
  meter.count += 1;
}

}  // namespace

template <class S>
base::Status<RealtimeError> PrecisionProcessor::process_segment(
    ProcessingChain<S>& chain, const pelvar_audio_buffer::AudioPortBuffers<S>& buffers,
    size_t start, size_t end, const parameters::ControlSnapshot& snapshot,
    const SegmentFlags& flags) {
  const size_t n = end - start;
  if (n > max_block_) return base::err(kBlockTooLong);
  const uint64_t ramp_length = smoother_.ramp_length();
  processor::ControlBuffers<S>& controls = chain.control_buffers;

  smoother_.render(controls, n, snapshot);
  monitor_.prepare(n);
  chain.ceiling_stage.prepare(limiter_, n, flags.strict_ceiling, ramp_length);

  auto input_port = buffers.input_port(0);
  auto output_port = buffers.output_port_mut(0);
  if (!input_port || !output_port) {
    monitor_.meter().finish_segment(n);
    return base::ok_status<RealtimeError>();
  }
  const auto input = input_port->sub_view(start, n);
  const auto output = output_port->sub_view(start, n);
  const size_t channels = std::min<size_t>({input.channel_count(), output.channel_count(), 2});

  // The oversampling settings are read per stretch: a change takes effect (with the banks'
  // own fade) within the block it arrives in.
  const parameters::BrimletControlState& cells = *controls_;
  const uint32_t factor = oversampling_factor(cells.oversampling_mode(), cells.custom_factor());
  const uint32_t order = cells.filter_order();
  const bool minimum_phase = cells.phase_mode() != PhaseMode::LinearPhase;
  const bool adaa = !flags.plain_shaping;
  BASE_TRY(chain.wet_bank.configure(n, factor, order, adaa, minimum_phase));
  BASE_TRY(chain.dry_bank.configure(n, factor, order, false, minimum_phase));
  BASE_TRY(chain.delta_bank.configure(n, factor, order, adaa, minimum_phase));

  const bool usable = chain.wet_bank.residual_available();
  const std::span<S> blend = std::span<S>(chain.residual_ramp).first(n);
  residual_blend_.render(usable, ramp_length, blend);
  const bool residual_complete =
      usable && std::all_of(blend.begin(), blend.end(), [](S r) { return r == S(1); });

  const auto input_gain = controls.input_gain(n);
  const auto clip_curve = controls.clip_curve(n);
  const auto inflator = controls.inflator(n);
  const ShapingMode shaping_mode =
      chain.wet_bank.active().adaa ? ShapingMode::Adaa : ShapingMode::Plain;

  std::array<bool, 2> processed{};
  for (size_t c = 0; c < channels; ++c) {
    const auto in = input.channel(c);
    const auto out = output.channel_mut(c);
    if (!in || !out) continue;
    processed[c] = true;
    const std::span<S> raw = std::span<S>(chain.raw_input[c]).first(n);
    const std::span<S> gained = std::span<S>(chain.gained_input[c]).first(n);
    const std::span<S> wet = std::span<S>(chain.wet[c]).first(n);
    const std::span<S> residual = std::span<S>(chain.residual[c]).first(n);
    const std::span<S> dry_filtered = std::span<S>(chain.dry_filtered[c]).first(n);
    const std::span<S> dry_aligned = std::span<S>(chain.dry_aligned[c]).first(n);
    const std::span<S> gained_aligned = std::span<S>(chain.gained_aligned[c]).first(n);
    const std::span<S> delta = std::span<S>(chain.delta[c]).first(n);

    std::copy_n(in->begin(), n, raw.begin());
    for (size_t j = 0; j < n; ++j) {
      gained[j] = input_gain[j] == S(1) ? raw[j] : raw[j] * input_gain[j];
    }

    const ShapingInput<S> shaping{clip_curve, inflator, shaping_mode};
    oversampling::ShapingReport report;
    if (residual_complete) {
      // Everything the clipper did not touch comes from the plain delay: only the residual
      // is needed, and the dry path is the delayed input itself.
      auto r = chain.wet_bank.process(c, gained, std::nullopt, shaping, residual);
      if (!r) return base::err(r.error());
      report = *r;
    } else {
      std::optional<std::span<S>> residual_out;
      if (usable) residual_out = residual;
      auto r = chain.wet_bank.process(c, gained, wet, shaping, residual_out);
      if (!r) return base::err(r.error());
      report = *r;
      if (!usable) std::fill(residual.begin(), residual.end(), S(0));
    }

    chain.wet_delay.process(chain.dry_bank, c, gained, gained_aligned);
    raise(meters_.gain_reduction_db[c], static_cast<float>(report.gain_reduction_db));
    meters_.clip_activity[c] =
        std::max(meters_.clip_activity[c], static_cast<uint8_t>(report.activity));

    if (!residual_complete) {
      BASE_TRY(chain.dry_bank.process_filter_only(c, raw, dry_filtered));
    }
    chain.dry_delay.process(chain.dry_bank, c, raw, dry_aligned);

    if (monitor_active_) {
      BASE_TRY(chain.delta_bank.process_clip_delta(c, gained, delta, clip_curve));
    } else {
      std::fill(delta.begin(), delta.end(), S(0));
    }

    for (size_t j = 0; j < n; ++j) {
      const S r = blend[j];
      if (r == S(0)) continue;
      const S target = residual[j] == S(0) ? gained_aligned[j] : gained_aligned[j] + residual[j];
      wet[j] = (r == S(1) || bit_equal(wet[j], target)) ? target : wet[j] + (target - wet[j]) * r;
      dry_filtered[j] = (r == S(1) || bit_equal(dry_filtered[j], dry_aligned[j]))
                            ? dry_aligned[j]
                            : dry_filtered[j] + (dry_aligned[j] - dry_filtered[j]) * r;
    }
  }

  std::array<std::span<const S>, 2> limiter_inputs{};
  for (size_t c = 0; c < channels; ++c) {
    if (processed[c]) limiter_inputs[c] = std::span<const S>(chain.wet[c]).first(n);
  }
  limiter_.process(chain.ceiling_stage.limiter_lines(), limiter_inputs, channels, n, controls);

  const auto dry_wet = controls.dry_wet(n);
  const auto output_gain = controls.output_gain(n);
  const auto bypass = controls.bypass(n);
  for (size_t c = 0; c < channels; ++c) {
    if (!processed[c]) continue;
    const std::span<S> out = *output.channel_mut(c);
    const std::span<const S> raw = std::span<const S>(chain.raw_input[c]).first(n);
    const std::span<const S> gained = std::span<const S>(chain.gained_input[c]).first(n);
    for (size_t j = 0; j < n; ++j) {
      typename StrictCeilingStage<S>::Companions companions{
          chain.dry_aligned[c][j], chain.dry_filtered[c][j], chain.delta[c][j]};
      const S wet = chain.ceiling_stage.process_sample(c, j, companions, chain.wet[c][j],
                                                       clip_curve[j].ceiling);
      const S bypass_dry = companions[0];
      const S mix_dry = companions[1];
      const S delta = companions[2];

      const S m = dry_wet[j];
      S mix;
      if (m == S(0) || bit_equal(wet, mix_dry)) {
        mix = mix_dry;
      } else if (m == S(1)) {
        mix = wet;
      } else {
        mix = m * wet + (S(1) - m) * mix_dry;
      }
      const S processed_sample = output_gain[j] == S(1) ? mix : mix * output_gain[j];
      const S match = static_cast<S>(monitor_.match_gain(j));
      const S matched = match == S(1) ? bypass_dry : bypass_dry * match;
      S listen = lerp(processed_sample, matched, static_cast<S>(monitor_.bypass_weight(j)));
      listen = lerp(listen, delta, static_cast<S>(monitor_.delta_weight(j)));
      S result = lerp(listen, bypass_dry, bypass[j]);
      const S metered = lerp(processed_sample, bypass_dry, bypass[j]);

      monitor_.meter().push(c, j, static_cast<double>(processed_sample),
                            static_cast<double>(bypass_dry));
      if (is_subnormal(result) && !is_subnormal(bypass_dry)) result = S(0);
      out[j] = result;

      const double raw_abs = std::abs(static_cast<double>(raw[j]));
      const double metered_abs = std::abs(static_cast<double>(metered));
      loudness_.write_output(c, j, static_cast<double>(metered));
      raise(meters_.peak_input, static_cast<float>(raw_abs));
      raise(meters_.peak_output, static_cast<float>(metered_abs));
      meters_.input_sum_sq += raw_abs * raw_abs;
      meters_.output_sum_sq += metered_abs * metered_abs;
      meters_.sample_count += 1;
      add_to(meters_.input_meters[c], raw_abs);
      add_to(meters_.output_meters[c], metered_abs);
      add_to(meters_.clip_output_meters[c], std::abs(static_cast<double>(wet)));
      true_peak_[c].push(static_cast<float>(metered));
      if (collection_on_) {
        meters_.trace.record(c, start + j, clip_curve[j], static_cast<float>(std::abs(gained[j])));
      }
    }
    raise(meters_.true_peak[c], true_peak_[c].take());
  }

  size_t loudness_channels = 0;
  if (processed[1]) {
    loudness_channels = 2;
  } else if (processed[0]) {
    loudness_channels = 1;
  }
  std::array<std::span<const S>, 2> loudness_input{std::span<const S>(chain.raw_input[0]).first(n),
                                                   std::span<const S>(chain.raw_input[1]).first(n)};
  loudness_.process(std::span<const std::span<const S>>(loudness_input.data(), loudness_channels),
                    n);

  for (size_t c = channels; c < output.channel_count(); ++c) {
    if (auto out = output.channel_mut(c)) std::fill(out->begin(), out->end(), S(0));
  }
  monitor_.meter().finish_segment(n);
  return base::ok_status<RealtimeError>();
}

template base::Status<RealtimeError> PrecisionProcessor::process_segment<float>(
    ProcessingChain<float>&, const pelvar_audio_buffer::AudioPortBuffers<float>&, size_t, size_t,
    const parameters::ControlSnapshot&, const SegmentFlags&);
template base::Status<RealtimeError> PrecisionProcessor::process_segment<double>(
    ProcessingChain<double>&, const pelvar_audio_buffer::AudioPortBuffers<double>&, size_t, size_t,
    const parameters::ControlSnapshot&, const SegmentFlags&);

}  // namespace brimlet_core_device::precision_processor
