// The clip curve of one moment, derived from Clean Below, Ceiling and Curve, in 64-bit and
// 32-bit forms. Pure and allocation-free; any thread, including the audio thread.
#pragma once

namespace brimlet_core_device::parameters {

template <class T>
struct ClipCurveSettings {
  // Level below which the signal passes unchanged (w).
  T knee_start{};
  // Output ceiling (u).
  T ceiling{};
  // Input span of the knee (h); the curve is flat from knee_start + knee_width on.
  T knee_width{};
  // Knee exponent (q).
  T knee_power{};
  // The knee has no room: the curve is a plain clip at the ceiling.
  bool hard_clip = false;

  // The part of a gain reduction at input level x that lies above the full-clip level, in dB,
  // at most `cap` (the cap also stands in for a NaN).
  double ceiling_reduction_db(double x, double cap) const;
  // The reduction the knee itself applies at its end, in dB.
  double knee_reduction_db() const;

  // Where the output reaches the ceiling for good: the ceiling itself for a plain clip.
  double full_clip_level() const {
    return hard_clip ? static_cast<double>(ceiling)
                     : static_cast<double>(knee_start) + static_cast<double>(knee_width);
  }
};

// From normalised clean below, ceiling and curve. The 32-bit form computes in single precision
// from the 64-bit inputs, so both chains agree with what each would compute on its own.
template <class T>
ClipCurveSettings<T> clip_curve_settings(double clean_below, double ceiling, double curve);

template <>
ClipCurveSettings<double> clip_curve_settings<double>(double, double, double);
template <>
ClipCurveSettings<float> clip_curve_settings<float>(double, double, double);

}  // namespace brimlet_core_device::parameters
