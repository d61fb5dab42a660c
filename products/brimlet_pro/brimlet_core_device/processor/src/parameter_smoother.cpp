#include "processor/parameter_smoother.h"

#include <cmath>
#include <limits>

#include "processor/smoothing_targets.h"

namespace brimlet_core_device::processor {
namespace {

using parameters::ControlSnapshot;

std::array<double, ParameterSmoother::kRampCount> targets_of(const ControlSnapshot& s) {
  return {s.input_gain, s.output_gain, effective_clean_below(s), s.dry_wet, s.ceiling,
          s.curve,      s.bypass,      effective_inflate(s)};
}

// Fills per sample while any of the ramps moves, then one record for the rest of the stretch.
template <class Record, size_t N, class Make>
void fill_records(std::span<Record> out, std::array<LinearRamp*, N> ramps, Make make) {
  auto any_moving = [&] {
    for (const LinearRamp* r : ramps) {
      if (r->moving()) return true;
    }
    return false;
  };
  size_t i = 0;
  for (; i < out.size() && any_moving(); ++i) {
    for (LinearRamp* r : ramps) r->next();
    out[i] = make();
  }
  if (i < out.size()) std::fill(out.begin() + i, out.end(), make());
}

}  // namespace

uint64_t ramp_length_for_rate(double sample_rate) {
  const double samples = std::round(0.005 * sample_rate);
  uint64_t length = 0;
  if (samples >= 0x1p64) {
    length = std::numeric_limits<uint64_t>::max();
  } else if (samples > 0.0) {
    length = static_cast<uint64_t>(samples);
  }
  return std::max<uint64_t>(1, length);
}

ParameterSmoother::ParameterSmoother(const parameters::BrimletControlState& state,
                                     double sample_rate)
    : ramp_length_(ramp_length_for_rate(sample_rate)) {
  const auto targets = targets_of(ControlSnapshot::read(state));
  for (size_t r = 0; r < kRampCount; ++r) ramps_[r].snap(targets[r]);
}

template <class S>
void ParameterSmoother::render(ControlBuffers<S>& buffers, size_t n,
                               const ControlSnapshot& snapshot) {
  const auto targets = targets_of(snapshot);
  if (n > 0 && !initialised_) {
    // The first stretch starts at the values it is given, without ramps.
    for (size_t r = 0; r < kRampCount; ++r) ramps_[r].snap(targets[r]);
    initialised_ = true;
  }
  for (size_t r = 0; r < kRampCount; ++r) ramps_[r].set_target(targets[r], ramp_length_);

  ramps_[kInputGain].fill_gain(buffers.first_mut(buffers.input_gain_, n));
  ramps_[kOutputGain].fill_gain(buffers.first_mut(buffers.output_gain_, n));
  ramps_[kDryWet].fill_unit(buffers.first_mut(buffers.dry_wet_, n));
  ramps_[kBypass].fill_unit(buffers.first_mut(buffers.bypass_, n));

  LinearRamp& clean_below = ramps_[kEffectiveCleanBelow];
  LinearRamp& ceiling = ramps_[kCeiling];
  LinearRamp& curve = ramps_[kCurve];
  fill_records(buffers.first_mut(buffers.clip_curve_, n),
               std::array<LinearRamp*, 3>{&clean_below, &ceiling, &curve}, [&] {
                 return parameters::clip_curve_settings<S>(clean_below.current, ceiling.current,
                                                           curve.current);
               });
  LinearRamp& inflate = ramps_[kEffectiveInflate];
  fill_records(buffers.first_mut(buffers.inflator_, n), std::array<LinearRamp*, 1>{&inflate},
               [&] { return clip_curve::inflator_settings<S>(inflate.current); });
}

template void ParameterSmoother::render<float>(ControlBuffers<float>&, size_t,
                                               const ControlSnapshot&);
template void ParameterSmoother::render<double>(ControlBuffers<double>&, size_t,
                                                const ControlSnapshot&);

}  // namespace brimlet_core_device::processor
