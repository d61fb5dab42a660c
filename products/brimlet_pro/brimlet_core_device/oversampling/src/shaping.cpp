#include "oversampling/shaping.h"

#include <algorithm>
#include <cmath>

#include "clip_adaa.h"
#include "clip_curve/clip_curve.h"
#include "quorvane_simd/dispatch.h"

namespace brimlet_core_device::oversampling {
namespace {

using detail::small_step;

template <class T>
bool same_clip_settings(const ClipCurveSettings<T>& a, const ClipCurveSettings<T>& b) {
  return a.hard_clip == b.hard_clip && a.knee_start == b.knee_start && a.ceiling == b.ceiling &&
         a.knee_width == b.knee_width && a.knee_power == b.knee_power;
}

template <class T>
bool same_inflator_settings(const InflatorSettings<T>& a, const InflatorSettings<T>& b) {
  return a.coef_a == b.coef_a && a.coef_b == b.coef_b && a.coef_c == b.coef_c &&
         a.coef_d == b.coef_d && a.mix == b.mix;
}

// Settings entries from `first` on that equal entry `first` (a NaN ends the run at once). A
// run of equal entries shapes exactly as its chunks would one by one, only without repeating
// the per-chunk work, and lets the clip-only ADAA passes run over long spans.
template <class T>
std::size_t equal_run(std::span<const ClipCurveSettings<T>> clip,
                      std::span<const InflatorSettings<T>> inflator, std::size_t first,
                      std::size_t limit) {
  std::size_t last = first + 1;
  while (last < limit && same_clip_settings(clip[last], clip[first]) &&
         (inflator.empty() || same_inflator_settings(inflator[last], inflator[first]))) {
    ++last;
  }
  return last - first;
}

// Clip-only ADAA over block[begin, end) in spans of stack scratch, as a kernel of
// `quorvane_simd::run_kernel`. `previous` and its antiderivative `fu` are read and updated; `y`
// and `residual` (one of them may be null) receive the output and its difference from the
// midpoint; `peak` receives the largest |input|. Every instruction set computes the same
// values bit for bit: the passes use no fused operations.
template <class T>
struct ClipAdaaRun {
  const ClipCurveSettings<T>& s;
  T* block;
  std::size_t begin;
  std::size_t end;
  T zero_below;
  T& previous;
  double& fu;
  T* y;
  T* residual;
  T peak = T(0);

  template <quorvane_simd::InstructionSet>
  [[gnu::always_inline]] void run() {
    // The inputs are copied out first, so the outputs may overwrite them in place.
    T xs[detail::kClipAdaaSpan + 1];
    double fs[detail::kClipAdaaSpan + 1];
    T unused[detail::kClipAdaaSpan];
    for (std::size_t pos = begin; pos < end; pos += detail::kClipAdaaSpan) {
      const std::size_t n = std::min(detail::kClipAdaaSpan, end - pos);
      xs[0] = previous;
      fs[0] = fu;
      std::copy_n(block + pos, n, xs + 1);
      detail::clip_antiderivatives(s, xs + 1, n, fs + 1);
      detail::clip_adaa_span(s, xs, fs, n, zero_below, y != nullptr ? y + pos : unused,
                             residual != nullptr ? residual + pos : unused);
      peak = std::max(peak, detail::abs_peak(xs + 1, n));
      previous = xs[n];
      fu = fs[n];
    }
  }
};

template <class T>
T clip_adaa_run(quorvane_simd::InstructionSet set, const ClipCurveSettings<T>& s, T* block,
                std::size_t begin, std::size_t end, T zero_below, T& previous, double& fu, T* y,
                T* residual) {
  ClipAdaaRun<T> kernel{s, block, begin, end, zero_below, previous, fu, y, residual};
  quorvane_simd::run_kernel(set, kernel);
  return kernel.peak;
}

template <class T>
ClipActivity classify(const ClipCurveSettings<T>& s, T peak) {
  const T margin = static_cast<T>(0.00001);
  if (s.hard_clip) return peak >= s.ceiling - margin ? ClipActivity::Ceiling : ClipActivity::None;
  if (peak >= s.knee_start + s.knee_width - margin) return ClipActivity::Ceiling;
  if (peak > s.knee_start) return ClipActivity::SoftClip;
  return ClipActivity::None;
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
                          std::size_t chunk_len, T& previous, CompositeAdaa& adaa,
                          quorvane_simd::InstructionSet set) {
  const std::size_t total = block.size();
  const std::size_t chunks =
      std::min({(total + chunk_len - 1) / chunk_len, clip_curve.size(), inflator.size()});
  T* res = residual ? residual->data() : nullptr;
  T input_peak = T(0);
  T output_peak = T(0);
  ClipActivity activity = ClipActivity::None;
  T u = previous;

  for (std::size_t c = 0; c < chunks;) {
    // Equal consecutive entries are one stretch of the same settings.
    const std::size_t run = equal_run(clip_curve, inflator, c, chunks);
    const std::size_t begin = c * chunk_len;
    const std::size_t end = std::min((c + run) * chunk_len, total);
    const ClipCurveSettings<T>& s = clip_curve[c];
    const InflatorSettings<T>& inf = inflator[c];
    c += run;
    const bool inflate = inf.mix > T(0);
    const bool plain = mode == ShapingMode::Plain;
    const bool composite = !plain && inflate;
    // A sample shaped without the composite cache must not pair with its stale antiderivative.
    if (!composite) adaa.forget_previous();
    const T threshold = s.hard_clip ? s.ceiling : s.knee_start;
    // The curve never falls as |x| grows (knee power of at least 1), so the largest |f(x)| of
    // the chunk is f of its input peak; the anti-aliased paths then skip f per sample.
    const bool peak_from_chunk = !plain && (s.hard_clip || s.knee_power >= T(1));
    T chunk_peak = T(0);

    if (!plain && !composite && peak_from_chunk) {
      double fu = clip_curve_antiderivative(s, u);
      chunk_peak =
          clip_adaa_run(set, s, block.data(), begin, end, threshold, u, fu, block.data(), res);
    } else {
      double fu = (!plain && !composite) ? clip_curve_antiderivative(s, u) : 0.0;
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
          if (small_step(x, u)) {
            y = clip_curve_value(s, m);
          } else {
            const double q = (fxa - fu) / (static_cast<double>(x) - static_cast<double>(u));
            const double e = static_cast<double>(s.ceiling);
            y = static_cast<T>(std::clamp(q, -e, e));
          }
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
                      std::size_t chunk_len, bool adaa, T& previous,
                      quorvane_simd::InstructionSet set) {
  const std::size_t total = block.size();
  const std::size_t chunks = std::min((total + chunk_len - 1) / chunk_len, clip_curve.size());
  for (std::size_t c = 0; c < chunks;) {
    const std::size_t run = equal_run<T>(clip_curve, {}, c, chunks);
    const std::size_t begin = c * chunk_len;
    const std::size_t end = std::min((c + run) * chunk_len, total);
    const ClipCurveSettings<T>& s = clip_curve[c];
    c += run;
    if (!adaa) {
      for (std::size_t i = begin; i < end; ++i) {
        const T x = block[i];
        block[i] = clip_curve_value(s, x) - x;
        previous = x;
      }
      continue;
    }
    double fu = clip_curve_antiderivative(s, previous);
    // The delta is taken against the midpoint everywhere: no level below which it is zeroed.
    clip_adaa_run<T>(set, s, block.data(), begin, end, T(-1), previous, fu, nullptr, block.data());
  }
}

#define BRIMLET_SHAPING_INSTANTIATE(T)                                                             \
  template T clip_curve_value<T>(const ClipCurveSettings<T>&, T);                                  \
  template double clip_curve_antiderivative<T>(const ClipCurveSettings<T>&, T);                    \
  template std::size_t settings_chunk_len<T>(const ShapingInput<T>&, uint32_t, std::size_t, bool); \
  template ShapingReport shape_chunk<T>(                                                           \
      std::span<T>, std::optional<std::span<T>>, std::span<const ClipCurveSettings<T>>,            \
      std::span<const InflatorSettings<T>>, ShapingMode, std::size_t, T&, CompositeAdaa&,          \
      quorvane_simd::InstructionSet);                                                              \
  template void clip_delta_chunk<T>(std::span<T>, std::span<const ClipCurveSettings<T>>,           \
                                    std::size_t, bool, T&, quorvane_simd::InstructionSet);
BRIMLET_SHAPING_INSTANTIATE(float)
BRIMLET_SHAPING_INSTANTIATE(double)

}  // namespace brimlet_core_device::oversampling
