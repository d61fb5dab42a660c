// The clipping chain over one event-free stretch: smoothing, input gain, the oversampled path
// heard (wet, dry and delta stage banks, latency alignment, residual reconstruction) and, while
// a settings change runs, the incoming path and the crossfade between them, limiter and strict
// ceiling, mix, output gain, monitoring and bypass, and every per-sample meter.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "precision_processor/crossfade.h"
#include "precision_processor/precision_processor.h"

namespace brimlet_core_device::precision_processor {
namespace {

using clip_curve::InflatorSettings;
using oversampling::ShapingInput;
using oversampling::ShapingMode;
using oversampling::ShapingReport;
using parameters::ClipCurveSettings;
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

// As `raise(stored, float(|v|))` for each value in turn, except that a NaN or an infinity (or a
// magnitude beyond the float range) reads as the largest float: the meters show such a sample
// as an overload at the top of their range, never as silence or as the level of the samples
// around it. The bit patterns of non-negative floats order as integers do, and an integer
// maximum vectorises where a float maximum (which must keep NaN ordering) does not.
template <class S>
void raise_to_magnitudes(float& stored, std::span<const S> values) {
  constexpr float kTop = std::numeric_limits<float>::max();
  int32_t largest = -1;
  for (const S v : values) {
    const float a = static_cast<float>(std::abs(static_cast<double>(v)));
    const int32_t bits = std::bit_cast<int32_t>(a <= kTop ? a : kTop);
    largest = largest < bits ? bits : largest;
  }
  if (largest >= 0) raise(stored, std::bit_cast<float>(largest));
}

// The squares of the magnitudes added to the channel meter's sum (and to `total`, the sum of
// both channels, when given), one value after the other; the meter's peak and count. A
// non-finite value adds nothing to the sums, which would otherwise stay NaN and read silence:
// its overload shows in the peak.
template <class S>
void add_to(telemetry::ChannelMeter& meter, std::span<const S> values, double* total = nullptr) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  double own = meter.sum_sq;
  if (total != nullptr) {
    double sum = *total;
    for (const S v : values) {
      const double a = std::abs(static_cast<double>(v));
      const double square = a <= kLargest ? a * a : 0.0;
      sum += square;
      own += square;
    }
    *total = sum;
  } else {
    for (const S v : values) {
      const double a = std::abs(static_cast<double>(v));
      own += a <= kLargest ? a * a : 0.0;
    }
  }
  meter.sum_sq = own;
  meter.count += values.size();
  raise_to_magnitudes(meter.peak, values);
}

// The largest input magnitude the chain takes in: a finite sample beyond it (up to the float
// range's 3.4e38) is held at it, so that no filter, gain or sum further on can overflow to an
// infinity, at any Input Gain, Output Gain or monitor gain (+12 dB and the filters' overshoots
// leave 1e30 far below the float range). Audio within it, however absurdly loud, passes as it
// is. NaN and infinity pass too: the stages find and forget those themselves. Judged on the bits,
// where magnitudes order as unsigned integers do: one comparison finds 1e30 < |x| < infinity, and
// the selection costs the input loop next to nothing.
template <class S>
S held_in_range(S x) {
  using Bits = std::conditional_t<sizeof(S) == 8, uint64_t, uint32_t>;
  constexpr Bits kSign = Bits(1) << (8 * sizeof(S) - 1);
  constexpr Bits kLimit = std::bit_cast<Bits>(static_cast<S>(1e30));
  constexpr Bits kInfinity = std::bit_cast<Bits>(std::numeric_limits<S>::infinity());
  const Bits bits = std::bit_cast<Bits>(x);
  const bool beyond = (bits & ~kSign) - kLimit - 1 < kInfinity - kLimit - 1;
  return std::bit_cast<S>(beyond ? (bits & kSign) | kLimit : bits);
}

// The true-peak meter reads 32-bit samples.
void push_true_peak(true_peak::TruePeakMeter& meter, std::span<const float> values) {
  meter.push_all(values);
}

void push_true_peak(true_peak::TruePeakMeter& meter, std::span<const double> values) {
  float narrow[true_peak::TruePeakMeter::kChunk];
  while (!values.empty()) {
    const size_t count = std::min(values.size(), true_peak::TruePeakMeter::kChunk);
    for (size_t i = 0; i < count; ++i) narrow[i] = static_cast<float>(values[i]);
    meter.push_all(std::span<const float>(narrow, count));
    values = values.subspan(count);
  }
}

// What every path of a stretch runs on: the processed channels, the stretch's length and
// shaping settings, and whether the delta monitor needs the clip delta.
template <class S>
struct PathInput {
  std::array<bool, 2> processed;
  size_t n;
  std::span<const ClipCurveSettings<S>> clip_curve;
  std::span<const InflatorSettings<S>> inflator;
  bool delta_needed;
};

// Where one path's signals of the stretch go.
template <class S>
struct PathSignals {
  typename ProcessingChain<S>::Pair* wet;
  typename ProcessingChain<S>::Pair* mix_dry;     // the dry signal of the dry/wet mix
  typename ProcessingChain<S>::Pair* bypass_dry;  // the input delayed by the path's latency
  typename ProcessingChain<S>::Pair* delta;
};

// One oversampled path over the stretch, from the chain's raw and gained input: its wet signal
// (the shaping bank's output, or the delayed gained input plus the clip residual where the
// path rebuilds it), its dry signals (through the same filters for the mix, or plainly delayed
// where the path rebuilds; plainly delayed for bypass) and its clip delta. Answers the shaping
// bank's reports.
template <class S>
base::Result<std::array<ShapingReport, 2>, RealtimeError> run_path(OversampledPath<S>& path,
                                                                   ProcessingChain<S>& chain,
                                                                   const PathInput<S>& in,
                                                                   const PathSignals<S>& to) {
  const size_t n = in.n;
  const auto first = [n](auto& pair, size_t c) { return std::span<S>(pair[c]).first(n); };
  // The banks take both channels in one call, so that their filters run side by side.
  using BankChannels = std::array<std::optional<oversampling::BankChannel<S>>, 2>;
  const bool rebuilds = path.rebuilds();

  BankChannels wet_io;
  for (size_t c = 0; c < 2; ++c) {
    if (!in.processed[c]) continue;
    if (rebuilds) {
      // Everything the clipper did not touch comes from the plain delay: only the residual
      // is needed, and the dry path is the delayed input itself.
      wet_io[c] = oversampling::BankChannel<S>{first(chain.gained_input, c), std::nullopt,
                                               first(chain.residual, c)};
    } else {
      wet_io[c] = oversampling::BankChannel<S>{first(chain.gained_input, c), first(*to.wet, c),
                                               std::nullopt};
    }
  }
  const ShapingMode shaping_mode =
      path.wet_bank.active().adaa ? ShapingMode::Adaa : ShapingMode::Plain;
  auto reports = path.wet_bank.process_channels(
      wet_io, ShapingInput<S>{in.clip_curve, in.inflator, shaping_mode});
  if (!reports) return base::err(reports.error());
  for (size_t c = 0; c < 2; ++c) {
    if (!in.processed[c]) continue;
    const std::span<S> gained_aligned = first(chain.gained_aligned, c);
    path.wet_delay.process(path.dry_bank, c, first(chain.gained_input, c), gained_aligned);
    if (!rebuilds) continue;
    const std::span<const S> residual = first(chain.residual, c);
    const std::span<S> wet = first(*to.wet, c);
    for (size_t j = 0; j < n; ++j) {
      const S with_residual = gained_aligned[j] + residual[j];
      wet[j] = residual[j] == S(0) ? gained_aligned[j] : with_residual;
    }
  }

  if (!rebuilds) {
    BankChannels dry_io;
    for (size_t c = 0; c < 2; ++c) {
      if (in.processed[c]) {
        dry_io[c] = oversampling::BankChannel<S>{first(chain.raw_input, c), first(*to.mix_dry, c),
                                                 std::nullopt};
      }
    }
    BASE_TRY(path.dry_bank.process_channels(dry_io, ShapingInput<S>{}));
  }
  for (size_t c = 0; c < 2; ++c) {
    if (!in.processed[c]) continue;
    path.dry_delay.process(path.dry_bank, c, first(chain.raw_input, c), first(*to.bypass_dry, c));
    if (rebuilds) std::ranges::copy(first(*to.bypass_dry, c), first(*to.mix_dry, c).begin());
  }

  if (in.delta_needed) {
    BankChannels delta_io;
    for (size_t c = 0; c < 2; ++c) {
      if (in.processed[c]) {
        delta_io[c] = oversampling::BankChannel<S>{first(chain.gained_input, c),
                                                   first(*to.delta, c), std::nullopt};
      }
    }
    BASE_TRY(path.delta_bank.process_channels(
        delta_io, ShapingInput<S>{in.clip_curve, {}, ShapingMode::ClipDelta}));
  } else {
    for (size_t c = 0; c < 2; ++c) {
      if (in.processed[c]) std::ranges::fill(first(*to.delta, c), S(0));
    }
  }
  return reports;
}

// `heard` moves towards `incoming` by each sample's weight (the rule of `lerp`).
template <class S>
void crossfade(std::span<S> heard, std::span<S> incoming, const double* weights) {
  for (size_t j = 0; j < heard.size(); ++j) {
    heard[j] = blend_of(heard[j], incoming[j], static_cast<S>(weights[j]));
  }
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
  const auto first = [n](auto& pair, size_t c) { return std::span<S>(pair[c]).first(n); };
  const size_t channels = std::min<size_t>({input.channel_count(), output.channel_count(), 2});

  // The oversampling settings are read per stretch: a change starts the other path on them at
  // once, heard through a crossfade once its filters hold the input.
  const parameters::BrimletControlState& cells = *controls_;
  const oversampling::OversamplingConfig request{
      oversampling_factor(cells.oversampling_mode(), cells.custom_factor()), cells.filter_order(),
      !flags.plain_shaping, cells.phase_mode() != PhaseMode::LinearPhase};
  const oversampling::PathSwitch::Plan plan = path_switch_.prepare(n, request);
  if (plan.restart_heard) chain.paths[plan.heard].restart(path_switch_.config(plan.heard));
  if (plan.restart_incoming) {
    chain.paths[plan.incoming()].restart(path_switch_.config(plan.incoming()));
  }

  const auto input_gain = controls.input_gain(n);
  const auto clip_curve = controls.clip_curve(n);
  const auto inflator = controls.inflator(n);

  std::array<bool, 2> processed{};
  for (size_t c = 0; c < channels; ++c) {
    const auto in = input.channel(c);
    if (!in || !output.channel_mut(c)) continue;
    processed[c] = true;
    const std::span<S> raw = std::span<S>(chain.raw_input[c]).first(n);
    const std::span<S> gained = std::span<S>(chain.gained_input[c]).first(n);
    const S* host = in->data();
    const S* gain = input_gain.data();
    S* raw_out = raw.data();
    S* gained_out = gained.data();
    for (size_t j = 0; j < n; ++j) {
      // Both sides computed, then selected: the loop has no branch and vectorises.
      const S x = held_in_range(host[j]);
      raw_out[j] = x;
      const S scaled = x * gain[j];
      gained_out[j] = gain[j] == S(1) ? x : scaled;
    }
  }

  const PathInput<S> path_input{processed, n, clip_curve, inflator, monitor_active_};
  auto reports =
      run_path(chain.paths[plan.heard], chain, path_input,
               PathSignals<S>{&chain.wet, &chain.dry_filtered, &chain.dry_aligned, &chain.delta});
  if (!reports) return base::err(reports.error());
  std::array<ShapingReport, 2> incoming_reports{};
  if (plan.incoming_runs) {
    auto incoming = run_path(chain.paths[plan.incoming()], chain, path_input,
                             PathSignals<S>{&chain.incoming_wet, &chain.incoming_mix_dry,
                                            &chain.incoming_bypass_dry, &chain.incoming_delta});
    if (!incoming) return base::err(incoming.error());
    incoming_reports = *incoming;
  }
  if (plan.incoming_heard) {
    const double* weights = path_switch_.weights(n).data();
    for (size_t c = 0; c < 2; ++c) {
      if (!processed[c]) continue;
      crossfade(first(chain.wet, c), first(chain.incoming_wet, c), weights);
      crossfade(first(chain.dry_filtered, c), first(chain.incoming_mix_dry, c), weights);
      crossfade(first(chain.dry_aligned, c), first(chain.incoming_bypass_dry, c), weights);
      crossfade(first(chain.delta, c), first(chain.incoming_delta, c), weights);
    }
  }
  const auto meter = [this](size_t c, const ShapingReport& report) {
    raise(meters_.gain_reduction_db[c], static_cast<float>(report.gain_reduction_db));
    meters_.clip_activity[c] =
        std::max(meters_.clip_activity[c], static_cast<uint8_t>(report.activity));
  };
  for (size_t c = 0; c < 2; ++c) {
    if (!processed[c]) continue;
    meter(c, (*reports)[c]);
    // While the incoming path is heard, so is its clipping.
    if (plan.incoming_heard) meter(c, incoming_reports[c]);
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
    // After the strict ceiling: the shaped signal and its companions, delayed with the limiter
    // while its path is in.
    const std::span<S> wet = first(chain.wet, c);
    const std::span<S> bypass_dry = first(chain.dry_aligned, c);
    const std::span<S> mix_dry = first(chain.dry_filtered, c);
    const std::span<S> delta = first(chain.delta, c);
    chain.ceiling_stage.process_block(c, wet, {bypass_dry, mix_dry, delta}, clip_curve);

    const std::span<S> processed_samples = first(chain.processed, c);
    const std::span<S> metered = first(chain.metered, c);
    // Every value is computed and then selected, so that the loop has no branch and
    // vectorises; the selections are those of `lerp`, sample for sample.
    const double* match_gains = monitor_.match_gains().data();
    const double* bypass_weights = monitor_.bypass_weights().data();
    const double* delta_weights = monitor_.delta_weights().data();
    for (size_t j = 0; j < n; ++j) {
      const S shaped = wet[j];
      const S m = dry_wet[j];
      const S weighted = m * shaped + (S(1) - m) * mix_dry[j];
      const S wet_or_mixed = m == S(1) ? shaped : weighted;
      const S mix = (m == S(0) || bit_equal(shaped, mix_dry[j])) ? mix_dry[j] : wet_or_mixed;
      const S gained_mix = mix * output_gain[j];
      const S processed_sample = output_gain[j] == S(1) ? mix : gained_mix;
      const S match = static_cast<S>(match_gains[j]);
      const S matched_gain = bypass_dry[j] * match;
      const S matched = match == S(1) ? bypass_dry[j] : matched_gain;
      S listen = blend_of(processed_sample, matched, static_cast<S>(bypass_weights[j]));
      listen = blend_of(listen, delta[j], static_cast<S>(delta_weights[j]));
      const S result = blend_of(listen, bypass_dry[j], bypass[j]);
      out[j] = is_subnormal(result) && !is_subnormal(bypass_dry[j]) ? S(0) : result;
      processed_samples[j] = processed_sample;
      metered[j] = blend_of(processed_sample, bypass_dry[j], bypass[j]);
    }

    // The meters, each over the whole stretch.
    monitor_.meter().push_all(c, std::span<const S>(processed_samples),
                              std::span<const S>(bypass_dry));
    loudness_.write_output_all(c, std::span<const S>(metered));
    raise_to_magnitudes(meters_.peak_input, raw);
    raise_to_magnitudes(meters_.peak_output, std::span<const S>(metered));
    add_to(meters_.input_meters[c], raw, &meters_.input_sum_sq);
    add_to(meters_.output_meters[c], std::span<const S>(metered), &meters_.output_sum_sq);
    add_to(meters_.clip_output_meters[c], std::span<const S>(wet));
    meters_.sample_count += n;
    push_true_peak(true_peak_[c], std::span<const S>(metered));
    if (collection_on_) {
      for (size_t j = 0; j < n; ++j) {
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
