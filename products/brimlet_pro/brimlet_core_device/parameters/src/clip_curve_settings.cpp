#include "parameters/clip_curve_settings.h"

#include <algorithm>
#include <cmath>

#include "parameters/conversions.h"

namespace brimlet_core_device::parameters {
namespace {

template <class T>
T clamp_unit(T x) {
  return x < T(0) ? T(0) : (x > T(1) ? T(1) : x);
}

constexpr DecibelKind kCeilingRange = kDecibelRange<BrimletParamId::Ceiling>;
constexpr DecibelKind kCleanBelowRange = kDecibelRange<BrimletParamId::CleanBelow>;

}  // namespace

template <>
ClipCurveSettings<double> clip_curve_settings<double>(double clean_below, double ceiling,
                                                      double curve) {
  const double p0 = 2.0 * clamp_unit(curve) - 1.0;
  const double s = p0 <= 0.0 ? 0.8 * p0 : 3.0 * std::pow(p0, 1.75);
  const double u = std::pow(10.0, to_decibel(kCeilingRange, ceiling) / 20.0);
  const double g = std::pow(10.0, to_decibel(kCleanBelowRange, clean_below) / 20.0);
  const double w = std::isnan(g) ? u : std::min(g, u);
  ClipCurveSettings<double> out;
  out.knee_start = w;
  out.ceiling = u;
  out.knee_width = (u - w) * (s + 2.0);
  out.knee_power = (s + 2.0) / (s + 1.0);
  out.hard_clip = out.knee_width - (u - w) <= 1e-6;
  return out;
}

template <>
ClipCurveSettings<float> clip_curve_settings<float>(double clean_below, double ceiling,
                                                    double curve) {
  const float p0 = 2.0f * clamp_unit(static_cast<float>(curve)) - 1.0f;
  // The single-precision neighbour of 0.8 that the 32-bit chain has always used.
  const float s = p0 <= 0.0f ? 0.79999995f * p0 : 3.0f * std::pow(p0, 1.75f);
  const float ceiling_db = static_cast<float>(to_decibel(kCeilingRange, ceiling));
  const float clean_db = static_cast<float>(to_decibel(kCleanBelowRange, clean_below));
  const float u = std::pow(10.0f, ceiling_db / 20.0f);
  const float g = std::pow(10.0f, clean_db / 20.0f);
  const float w = std::isnan(g) ? u : std::min(g, u);
  ClipCurveSettings<float> out;
  out.knee_start = w;
  out.ceiling = u;
  out.knee_width = (u - w) * (s + 2.0f);
  out.knee_power = (s + 2.0f) / (s + 1.0f);
  out.hard_clip = out.knee_width - (u - w) <= 1e-6f;
  return out;
}

template <class T>
double ClipCurveSettings<T>::ceiling_reduction_db(double x, double cap) const {
  const double e = full_clip_level();
  if (!(x > 0.0 && e > 0.0)) return 0.0;
  const double db = std::max(0.0, 20.0 * std::log10(x / e));
  if (std::isnan(db)) return cap;
  return std::min(db, cap);
}

template <class T>
double ClipCurveSettings<T>::knee_reduction_db() const {
  const double e = static_cast<double>(knee_start) + static_cast<double>(knee_width);
  const double u = static_cast<double>(ceiling);
  if (hard_clip || e <= 0.0 || u <= 0.0) return 0.0;
  return std::max(0.0, 20.0 * std::log10(e / u));
}

template struct ClipCurveSettings<double>;
template struct ClipCurveSettings<float>;

}  // namespace brimlet_core_device::parameters
