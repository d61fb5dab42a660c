#include "oversampling/shaping.h"

#include <algorithm>
#include <cmath>

#include "clip_curve/clip_curve.h"

namespace brimlet_core_device::oversampling {
namespace {

// Below this input step the difference quotient loses its digits; the midpoint is used instead.
constexpr double kAdaaStep = 1e-6;

template <class T>
bool same_clip_settings(const ClipCurveSettings<T>& a, const ClipCurveSettings<T>& b) {
  return a.hard_clip == b.hard_clip && a.knee_start == b.knee_start && a.ceiling == b.ceiling &&
         a.knee_width == b.knee_width && a.knee_power == b.knee_power;
}

template <class T>
ClipActivity classify(const ClipCurveSettings<T>& s, T peak) {
  const T margin = static_cast<T>(0.00001);
  if (s.hard_clip) return peak >= s.ceiling - margin ? ClipActivity::Ceiling : ClipActivity::None;
  if (peak >= s.knee_start + s.knee_width - margin) return ClipActivity::Ceiling;
  if (peak > s.knee_start) return ClipActivity::SoftClip;
  return ClipActivity::None;
}

// The ADAA difference quotient, in 64-bit, held to the ceiling.
template <class T>
T adaa_quotient(double fx, double fu, T x, T u, T ceiling) {
  const double y = (fx - fu) / (static_cast<double>(x) - static_cast<double>(u));
  const double e = static_cast<double>(ceiling);
  return static_cast<T>(std::clamp(y, -e, e));
}

template <class T>
bool small_step(T x, T u) {
  return std::abs(static_cast<double>(x) - static_cast<double>(u)) < kAdaaStep;
}

}  // namespace

template <class T>
T clip_curve_value(const ClipCurveSettings<T>& s, T x) {
  return clip_curve::apply_clip_curve(s, x);
}

template <class T>
double clip_curve_antiderivative(const ClipCurveSettings<T>& s, T x) {
  return clip_curve::integrate_clip_curve(s, x);
}

template <class T>
std::size_t settings_chunk_len(const ShapingInput<T>& input, uint32_t factor, std::size_t n,
                               bool adaa) {
  if (!adaa || factor != 1 || n < 2) return std::max<std::size_t>(factor, 1);
  if (input.mode == ShapingMode::FilterOnly) return 1;
  if (input.mode == ShapingMode::Adaa || input.mode == ShapingMode::Plain) {
    for (std::size_t i = 0; i < n; ++i) {
      if (input.inflator[i].mix > T(0)) return 1;
    }
  }
  const ClipCurveSettings<T>& first = input.clip_curve[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (!same_clip_settings(input.clip_curve[i], first)) return 1;
  }
  // Also false for a NaN in the first entry, which compares unequal to itself.
  return same_clip_settings(first, first) ? n : 1;
}

template <class T>
ShapingReport shape_chunk(std::span<T> block, std::optional<std::span<T>> residual,
                          std::span<const ClipCurveSettings<T>> clip_curve,
                          std::span<const InflatorSettings<T>> inflator, ShapingMode mode,
                          std::size_t chunk_len, T& previous, CompositeAdaa& adaa) {
  const std::size_t total = block.size();
  const std::size_t chunks =
      std::min({(total + chunk_len - 1) / chunk_len, clip_curve.size(), inflator.size()});
  T* res = residual ? residual->data() : nullptr;
  T input_peak = T(0);
  T output_peak = T(0);
  ClipActivity activity = ClipActivity::None;
  T u = previous;

  for (std::size_t c = 0; c < chunks; ++c) {
    const std::size_t begin = c * chunk_len;
    const std::size_t end = std::min(begin + chunk_len, total);
    const ClipCurveSettings<T>& s = clip_curve[c];
    const InflatorSettings<T>& inf = inflator[c];
    const bool inflate = inf.mix > T(0);
    const bool plain = mode == ShapingMode::Plain;
    const bool composite = !plain && inflate;
    // A sample shaped without the composite cache must not pair with its stale antiderivative.
    if (!composite) adaa.forget_previous();
    const T threshold = s.hard_clip ? s.ceiling : s.knee_start;
    // The curve never falls as |x| grows (knee power of at least 1), so the largest |f(x)| of
    // the chunk is f of its input peak; the anti-aliased paths then skip f per sample.
    const bool peak_from_chunk = !plain && (s.hard_clip || s.knee_power >= T(1));
    double fu = (!plain && !composite) ? clip_curve_antiderivative(s, u) : 0.0;
    T chunk_peak = T(0);

    for (std::size_t i = begin; i < end; ++i) {
      const T x = block[i];
      const T a = std::abs(x);
      chunk_peak = std::max(chunk_peak, a);
      T fx = T(0);
      if (!peak_from_chunk) {
        fx = clip_curve_value(s, x);
        output_peak = std::max(output_peak, std::abs(fx));
      }
      T y;
      if (plain) {
        y = inflate ? clip_curve::apply_inflator(s.ceiling, inf, fx) : fx;
        if (res) res[i] = (a <= threshold && !inflate) ? T(0) : y - x;
      } else if (!composite) {
        const T m = (x + u) / T(2);
        const double fxa = clip_curve_antiderivative(s, x);
        y = small_step(x, u) ? clip_curve_value(s, m) : adaa_quotient(fxa, fu, x, u, s.ceiling);
        fu = fxa;
        if (res) res[i] = (a <= threshold && std::abs(u) <= threshold) ? T(0) : y - m;
      } else {
        const T m = (x + u) / T(2);
        y = adaa.process_sample(s, inf, x, u);
        if (res) res[i] = y - m;
      }
      block[i] = y;
      u = x;
    }
    if (peak_from_chunk) {
      output_peak = std::max(output_peak, std::abs(clip_curve_value(s, chunk_peak)));
    }
    input_peak = std::max(input_peak, chunk_peak);
    activity = std::max(activity, classify(s, chunk_peak));
  }
  previous = u;

  ShapingReport report;
  report.activity = activity;
  if (input_peak > T(0) && output_peak > T(0)) {
    const T db = T(20) * std::log10(input_peak / output_peak);
    report.gain_reduction_db = static_cast<double>(std::max(T(0), db));
  }
  return report;
}

template <class T>
void clip_delta_chunk(std::span<T> block, std::span<const ClipCurveSettings<T>> clip_curve,
                      std::size_t chunk_len, bool adaa, T& previous) {
  const std::size_t total = block.size();
  const std::size_t chunks = std::min((total + chunk_len - 1) / chunk_len, clip_curve.size());
  for (std::size_t c = 0; c < chunks; ++c) {
    const std::size_t begin = c * chunk_len;
    const std::size_t end = std::min(begin + chunk_len, total);
    const ClipCurveSettings<T>& s = clip_curve[c];
    if (!adaa) {
      for (std::size_t i = begin; i < end; ++i) {
        const T x = block[i];
        block[i] = clip_curve_value(s, x) - x;
        previous = x;
      }
      continue;
    }
    double fu = clip_curve_antiderivative(s, previous);
    for (std::size_t i = begin; i < end; ++i) {
      const T x = block[i];
      const T u = previous;
      const T m = (x + u) / T(2);
      const double fx = clip_curve_antiderivative(s, x);
      const T y = small_step(x, u) ? clip_curve_value(s, m) : adaa_quotient(fx, fu, x, u, s.ceiling);
      block[i] = y - m;
      fu = fx;
      previous = x;
    }
  }
}

#define BRIMLET_SHAPING_INSTANTIATE(T)                                                        \
  template T clip_curve_value<T>(const ClipCurveSettings<T>&, T);                             \
  template double clip_curve_antiderivative<T>(const ClipCurveSettings<T>&, T);               \
  template std::size_t settings_chunk_len<T>(const ShapingInput<T>&, uint32_t, std::size_t,   \
                                             bool);                                           \
  template ShapingReport shape_chunk<T>(std::span<T>, std::optional<std::span<T>>,            \
                                        std::span<const ClipCurveSettings<T>>,                \
                                        std::span<const InflatorSettings<T>>, ShapingMode,    \
                                        std::size_t, T&, CompositeAdaa&);                     \
  template void clip_delta_chunk<T>(std::span<T>, std::span<const ClipCurveSettings<T>>,      \
                                    std::size_t, bool, T&);
BRIMLET_SHAPING_INSTANTIATE(float)
BRIMLET_SHAPING_INSTANTIATE(double)

}  // namespace brimlet_core_device::oversampling
