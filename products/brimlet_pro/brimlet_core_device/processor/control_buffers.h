// Per-sample controls of one stretch for one chain (32-bit or 64-bit samples): gains, dry/wet and
// bypass amounts, clip-curve and inflator records. Allocated once for the maximum block at
// activation; written by the parameter smoother and read by the later stages, audio thread only.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/fatal.h"
#include "clip_curve/inflator.h"
#include "parameters/clip_curve_settings.h"
#include "parameters/control_state.h"

namespace brimlet_core_device::processor {

class ParameterSmoother;

template <class S>
class ControlBuffers {
 public:
  using ClipCurve = parameters::ClipCurveSettings<S>;
  using Inflator = clip_curve::InflatorSettings<S>;

  // Filled as a render at rest would leave them, from the current controls.
  ControlBuffers(const parameters::BrimletControlState& state, size_t max_block);

  size_t max_block() const { return max_block_; }

  // The first n entries; n above the maximum block is a programming error.
  std::span<const S> input_gain(size_t n) const { return first(input_gain_, n); }
  std::span<const S> output_gain(size_t n) const { return first(output_gain_, n); }
  std::span<const S> dry_wet(size_t n) const { return first(dry_wet_, n); }
  std::span<const S> bypass(size_t n) const { return first(bypass_, n); }
  std::span<const ClipCurve> clip_curve(size_t n) const { return first(clip_curve_, n); }
  std::span<const Inflator> inflator(size_t n) const { return first(inflator_, n); }

  S ceiling_at(size_t i) const { return clip_curve_[i].ceiling; }
  S dry_wet_at(size_t i) const { return dry_wet_[i]; }
  S output_gain_at(size_t i) const { return output_gain_[i]; }
  S bypass_at(size_t i) const { return bypass_[i]; }

 private:
  friend class ParameterSmoother;

  template <class V>
  std::span<const typename V::value_type> first(const V& v, size_t n) const {
    BASE_ASSERT(n <= max_block_, "control buffers asked for more than the maximum block");
    return std::span<const typename V::value_type>(v.data(), n);
  }
  template <class V>
  std::span<typename V::value_type> first_mut(V& v, size_t n) {
    BASE_ASSERT(n <= max_block_, "control buffers asked for more than the maximum block");
    return std::span<typename V::value_type>(v.data(), n);
  }

  size_t max_block_;
  std::vector<S> input_gain_;
  std::vector<S> output_gain_;
  std::vector<S> dry_wet_;
  std::vector<S> bypass_;
  std::vector<ClipCurve> clip_curve_;
  std::vector<Inflator> inflator_;
};

extern template class ControlBuffers<float>;
extern template class ControlBuffers<double>;

}  // namespace brimlet_core_device::processor
