// The shaping passes of shaping.h: plain, or with first-order anti-aliasing, trailing or
// centred, through clip_curve's composite_adaa.h (curve and inflator) or src/clip_adaa.h (curve
// alone); the antiderivative and the centred step's mix are clip_curve's (clip_curve.h,
// centred_blend.h), and src/stage_bank.cpp chooses the centred step at 1x.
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
// `quorvane_simd::run_kernel`. `previous` and, for a trailing span, its antiderivative `fu` are
// read and updated; `y` and `residual` (one of them may be null) receive the output and what it
// changed (against the midpoint for a trailing span, against the input for a centred one);
// `peak` receives the largest |input|. Every instruction set computes the same values bit for
// bit: the passes use no fused operations.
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
  AdaaSpan span;
  T peak = T(0);

  template <quorvane_simd::InstructionSet Set>
  [[gnu::always_inline]] void run() {
    // The inputs are copied out first, so the outputs may overwrite them in place.
    T xs[detail::kClipAdaaSpan + 1];
    double fs[detail::kClipAdaaSpan + 1];
    T unused[detail::kClipAdaaSpan];
    for (std::size_t pos = begin; pos < end; pos += detail::kClipAdaaSpan) {
      const std::size_t n = std::min(detail::kClipAdaaSpan, end - pos);
      xs[0] = previous;
      fs[0] = fu;
      const T span_peak = detail::copy_abs_peak<Set>(block + pos, n, xs + 1);
      T* const out = y != nullptr ? y + pos : unused;
      T* const change = residual != nullptr ? residual + pos : unused;
      if (span == AdaaSpan::Centred) {
        detail::clip_adaa_centred_span(s, xs, n, out, change);
      } else {
        detail::clip_antiderivatives(s, xs + 1, n, fs + 1);
        const T reach = std::max(span_peak, std::abs(xs[0]));
        detail::clip_adaa_span(s, xs, fs, n, reach, zero_below, out, change);
        fu = fs[n];
      }
      peak = std::max(peak, span_peak);
      previous = xs[n];
    }
  }
};

template <class T>
T clip_adaa_run(quorvane_simd::InstructionSet set, const ClipCurveSettings<T>& s, T* block,
                std::size_t begin, std::size_t end, T zero_below, T& previous, double& fu, T* y,
                T* residual, AdaaSpan span) {
  ClipAdaaRun<T> kernel{s, block, begin, end, zero_below, previous, fu, y, residual, span};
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
ShapingPass<T>::ShapingPass(std::span<const ClipCurveSettings<T>> clip_curve,
                            std::span<const InflatorSettings<T>> inflator, ShapingMode mode,
                            std::size_t chunk_len, std::size_t total, bool adaa, T& previous,
                            CompositeAdaa* adaa_state, quorvane_simd::InstructionSet set,
                            AdaaSpan span)
    : clip_curve_(clip_curve),
      inflator_(mode == ShapingMode::ClipDelta ? std::span<const InflatorSettings<T>>{} : inflator),
      mode_(mode),
      chunk_len_(chunk_len),
      total_(total),
      chunks_(0),
      adaa_(adaa),
      previous_(previous),
      adaa_state_(adaa_state),
      set_(set),
      span_(span) {
  const std::size_t needed = (total + chunk_len - 1) / chunk_len;
  switch (mode) {
    case ShapingMode::Adaa:
    case ShapingMode::Plain:
      chunks_ = std::min({needed, clip_curve.size(), inflator.size()});
      break;
    case ShapingMode::ClipDelta:
      chunks_ = std::min(needed, clip_curve.size());
      break;
    case ShapingMode::FilterOnly:
      break;
  }
}

// Starts the next run of equal settings entries: the per-chunk work of its first chunk.
template <class T>
void ShapingPass<T>::open_run() {
  const std::size_t c = next_chunk_;
  const std::size_t run = equal_run(clip_curve_, inflator_, c, chunks_);
  next_chunk_ = c + run;
  run_end_ = std::min(next_chunk_ * chunk_len_, total_);
  settings_ = &clip_curve_[c];
  open_ = true;
  chunk_peak_ = T(0);
  const ClipCurveSettings<T>& s = *settings_;
  threshold_ = s.hard_clip ? s.ceiling : s.knee_start;
  const bool trailing = span_ == AdaaSpan::Trailing;
  if (mode_ == ShapingMode::ClipDelta) {
    if (adaa_ && trailing) fu_ = clip_curve_antiderivative(s, previous_);
    return;
  }
  inflator_settings_ = &inflator_[c];
  inflate_ = inflator_settings_->mix > T(0);
  const bool plain = mode_ == ShapingMode::Plain;
  composite_ = !plain && inflate_;
  // A sample shaped without the composite cache must not pair with its stale antiderivative.
  if (!composite_) adaa_state_->forget_previous();
  // The curve never falls as |x| grows (knee power of at least 1), so the largest |f(x)| of
  // the run is f of its input peak; the anti-aliased paths then skip f per sample.
  peak_from_chunk_ = !plain && (s.hard_clip || s.knee_power >= T(1));
  fu_ = (!plain && !composite_ && trailing) ? clip_curve_antiderivative(s, previous_) : 0.0;
}

template <class T>
void ShapingPass<T>::close_run() {
  open_ = false;
  if (mode_ == ShapingMode::ClipDelta) return;
  const ClipCurveSettings<T>& s = *settings_;
  if (peak_from_chunk_) {
    output_peak_ = std::max(output_peak_, std::abs(clip_curve_value(s, chunk_peak_)));
  }
  input_peak_ = std::max(input_peak_, chunk_peak_);
  activity_ = std::max(activity_, classify(s, chunk_peak_));
}

// block[begin, end), all within the open run.
template <class T>
void ShapingPass<T>::shape_span(T* block, T* res, std::size_t begin, std::size_t end) {
  const ClipCurveSettings<T>& s = *settings_;
  if (mode_ == ShapingMode::ClipDelta) {
    if (!adaa_) {
      for (std::size_t i = begin; i < end; ++i) {
        const T x = block[i];
        block[i] = clip_curve_value(s, x) - x;
        previous_ = x;
      }
      return;
    }
    // The trailing delta is taken against the midpoint everywhere: no level below which it is
    // zeroed. The centred one is taken against the input, and is exactly 0 where the output is
    // the input.
    clip_adaa_run<T>(set_, s, block, begin, end, T(-1), previous_, fu_, nullptr, block, span_);
    return;
  }
  const bool plain = mode_ == ShapingMode::Plain;
  if (!plain && !composite_ && peak_from_chunk_) {
    chunk_peak_ = std::max(chunk_peak_, clip_adaa_run(set_, s, block, begin, end, threshold_,
                                                      previous_, fu_, block, res, span_));
    return;
  }
  const InflatorSettings<T>& inf = *inflator_settings_;
  // Widened once: the block's samples may alias the settings for all the compiler knows.
  const clip_curve::CompositeKey key = CompositeAdaa::widen(s, inf);
  T u = previous_;
  T chunk_peak = chunk_peak_;
  T output_peak = output_peak_;
  double fu = fu_;
  for (std::size_t i = begin; i < end; ++i) {
    const T x = block[i];
    const T a = std::abs(x);
    chunk_peak = std::max(chunk_peak, a);
    T fx = T(0);
    if (!peak_from_chunk_) {
      fx = clip_curve_value(s, x);
      output_peak = std::max(output_peak, std::abs(fx));
    }
    T y;
    if (plain) {
      y = inflate_ ? clip_curve::apply_inflator(s.ceiling, inf, fx) : fx;
      if (res) res[i] = (a <= threshold_ && !inflate_) ? T(0) : y - x;
    } else if (!composite_ && span_ == AdaaSpan::Centred) {
      const T steps[2] = {u, x};
      T change;
      detail::clip_adaa_centred_span(s, steps, 1, &y, &change);
      if (res) res[i] = change;
    } else if (!composite_) {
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
      if (res) res[i] = (a <= threshold_ && std::abs(u) <= threshold_) ? T(0) : y - m;
    } else if (span_ == AdaaSpan::Centred) {
      y = adaa_state_->process_centred(s, inf, x, u);
      if (res) res[i] = y - x;
    } else {
      const T m = (x + u) / T(2);
      y = adaa_state_->process_sample(key, x, u);
      if (res) res[i] = y - m;
    }
    block[i] = y;
    u = x;
  }
  previous_ = u;
  chunk_peak_ = chunk_peak;
  output_peak_ = output_peak;
  fu_ = fu;
}

template <class T>
void ShapingPass<T>::feed(std::span<T> piece, std::optional<std::span<T>> residual) {
  T* res = residual ? residual->data() : nullptr;
  const std::size_t piece_start = pos_;
  const std::size_t piece_end = pos_ + piece.size();
  while (pos_ < piece_end) {
    if (!open_) {
      if (next_chunk_ >= chunks_) break;  // no settings for the rest of the block
      open_run();
    }
    const std::size_t end = std::min(run_end_, piece_end);
    shape_span(piece.data(), res, pos_ - piece_start, end - piece_start);
    pos_ = end;
    if (pos_ == run_end_) close_run();
  }
  pos_ = piece_end;
}

template <class T>
ShapingReport ShapingPass<T>::finish() {
  if (open_) close_run();
  ShapingReport report;
  if (mode_ != ShapingMode::Adaa && mode_ != ShapingMode::Plain) return report;
  report.activity = activity_;
  if (input_peak_ > T(0) && output_peak_ > T(0)) {
    const T db = T(20) * std::log10(input_peak_ / output_peak_);
    report.gain_reduction_db = static_cast<double>(std::max(T(0), db));
  }
  return report;
}

template <class T>
ShapingReport shape_chunk(std::span<T> block, std::optional<std::span<T>> residual,
                          std::span<const ClipCurveSettings<T>> clip_curve,
                          std::span<const InflatorSettings<T>> inflator, ShapingMode mode,
                          std::size_t chunk_len, T& previous, CompositeAdaa& adaa,
                          quorvane_simd::InstructionSet set, AdaaSpan span) {
  ShapingPass<T> pass(clip_curve, inflator, mode, chunk_len, block.size(), false, previous, &adaa,
                      set, span);
  pass.feed(block, residual);
  return pass.finish();
}

template <class T>
void clip_delta_chunk(std::span<T> block, std::span<const ClipCurveSettings<T>> clip_curve,
                      std::size_t chunk_len, bool adaa, T& previous,
                      quorvane_simd::InstructionSet set, AdaaSpan span) {
  ShapingPass<T> pass(clip_curve, {}, ShapingMode::ClipDelta, chunk_len, block.size(), adaa,
                      previous, nullptr, set, span);
  pass.feed(block, std::nullopt);
}

#define BRIMLET_SHAPING_INSTANTIATE(T)                                                             \
  template T clip_curve_value<T>(const ClipCurveSettings<T>&, T);                                  \
  template double clip_curve_antiderivative<T>(const ClipCurveSettings<T>&, T);                    \
  template std::size_t settings_chunk_len<T>(const ShapingInput<T>&, uint32_t, std::size_t, bool); \
  template ShapingReport shape_chunk<T>(                                                           \
      std::span<T>, std::optional<std::span<T>>, std::span<const ClipCurveSettings<T>>,            \
      std::span<const InflatorSettings<T>>, ShapingMode, std::size_t, T&, CompositeAdaa&,          \
      quorvane_simd::InstructionSet, AdaaSpan);                                                    \
  template void clip_delta_chunk<T>(std::span<T>, std::span<const ClipCurveSettings<T>>,           \
                                    std::size_t, bool, T&, quorvane_simd::InstructionSet,          \
                                    AdaaSpan);                                                     \
  template class ShapingPass<T>;
BRIMLET_SHAPING_INSTANTIATE(float)
BRIMLET_SHAPING_INSTANTIATE(double)

}  // namespace brimlet_core_device::oversampling
