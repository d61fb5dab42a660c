// The shaping passes a stage bank runs on its oversampled block: the clip curve and inflator
// (direct or with first-order antiderivative anti-aliasing), the clip-delta pass for delta
// monitoring, and how many oversampled samples share one entry of the per-sample settings.
// Audio thread; no allocation, no errors (the bank checks the slice lengths first).
// The anti-aliased forms: the curve and inflator by clip_curve's composite_adaa.h, the curve
// alone by src/clip_adaa.h, the centred step's mix by clip_curve's centred_blend.h, the
// antiderivative by clip_curve.h; the centred step at 1x is chosen in src/stage_bank.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "clip_curve/composite_adaa.h"
#include "clip_curve/inflator.h"
#include "parameters/clip_curve_settings.h"
#include "quorvane_simd/instruction_set.h"

namespace brimlet_core_device::oversampling {

using clip_curve::CompositeAdaa;
using clip_curve::InflatorSettings;
using parameters::ClipCurveSettings;

// Clip activity of a block, ordered so that the larger value wins when blocks are combined
// (the numbers are those of the telemetry's clip trace). The kernels never produce `Off`.
enum class ClipActivity : uint8_t { None = 0, SoftClip = 1, Ceiling = 2, Off = 3 };

enum class ShapingMode : uint8_t {
  Adaa,        // clip curve and inflator with first-order ADAA
  Plain,       // clip curve and inflator evaluated directly
  FilterOnly,  // no shaping: only the filters and their latency
  ClipDelta,   // what the clip curve changes, for delta monitoring
};

// Which step of the input the anti-aliased forms average the curve over. `Trailing`: from the
// previous input to this one, which puts the output half a sample late; the oversampled
// filters make up for that. `Centred`: a step of the same width centred on this input (the line
// through the previous input and this one, continued half a sample on), which has no lag, for
// the base rate, where no filter can make up for one. There the average is mixed into the plain
// curve only where the curve clips hard (`clip_curve::CentredAverageShare`), and what it
// changes is taken against the input itself.
enum class AdaaSpan : uint8_t { Trailing, Centred };

// The per-base-rate-sample settings a `StageBank::process` call shapes with.
template <class T>
struct ShapingInput {
  std::span<const ClipCurveSettings<T>> clip_curve;
  std::span<const InflatorSettings<T>> inflator;
  ShapingMode mode = ShapingMode::FilterOnly;
};

struct ShapingReport {
  double gain_reduction_db = 0.0;  // at least 0
  ClipActivity activity = ClipActivity::None;
  friend bool operator==(const ShapingReport&, const ShapingReport&) = default;
};

// Number of consecutive oversampled samples that share one settings entry (at least 1).
template <class T>
std::size_t settings_chunk_len(const ShapingInput<T>& input, uint32_t factor, std::size_t n,
                               bool adaa);

// Shapes `block` in place (mode `Adaa` or `Plain`), chunk j with settings entry j. When
// `residual` is given (same length as the block) it receives what the shaping added: against
// the input for `Plain` and centred `Adaa`, against the midpoint of this and the previous input
// for trailing `Adaa`. `previous` is the channel's last oversampled input, read and written.
// Every instruction set gives the same result bit for bit.
template <class T>
ShapingReport shape_chunk(
    std::span<T> block, std::optional<std::span<T>> residual,
    std::span<const ClipCurveSettings<T>> clip_curve, std::span<const InflatorSettings<T>> inflator,
    ShapingMode mode, std::size_t chunk_len, T& previous, CompositeAdaa& adaa,
    quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set(),
    AdaaSpan span = AdaaSpan::Trailing);

// One block's shaping pass (mode `Adaa` or `Plain` as in `shape_chunk`, `ClipDelta` as in
// `clip_delta_chunk`) fed in consecutive pieces of the oversampled block, so that a caller can
// run a long block through scratch of a bounded size. The settings chunks, the work at the start
// of each run of equal settings and the measurements carry across the pieces: any cut gives the
// samples and the report of one call over the whole block, bit for bit.
template <class T>
class ShapingPass {
 public:
  // `total` is the oversampled block's length; `adaa` matters for `ClipDelta` only, which
  // needs no `CompositeAdaa` state (the other modes do).
  ShapingPass(std::span<const ClipCurveSettings<T>> clip_curve,
              std::span<const InflatorSettings<T>> inflator, ShapingMode mode,
              std::size_t chunk_len, std::size_t total, bool adaa, T& previous,
              CompositeAdaa* adaa_state, quorvane_simd::InstructionSet set,
              AdaaSpan span = AdaaSpan::Trailing);

  // Shapes the next piece of the block in place; `residual`, when given, is as long as `piece`.
  void feed(std::span<T> piece, std::optional<std::span<T>> residual);
  // The block's report (0 dB and no activity for `ClipDelta` and `FilterOnly`).
  ShapingReport finish();

 private:
  void open_run();
  void close_run();
  void shape_span(T* block, T* residual, std::size_t begin, std::size_t end);

  std::span<const ClipCurveSettings<T>> clip_curve_;
  std::span<const InflatorSettings<T>> inflator_;
  ShapingMode mode_;
  std::size_t chunk_len_;
  std::size_t total_;
  std::size_t chunks_;
  bool adaa_;
  T& previous_;
  CompositeAdaa* adaa_state_;
  quorvane_simd::InstructionSet set_;
  AdaaSpan span_;

  std::size_t pos_ = 0;         // block position of the next sample
  std::size_t next_chunk_ = 0;  // first settings entry after the open run
  bool open_ = false;
  std::size_t run_end_ = 0;     // block position where the open run ends
  const ClipCurveSettings<T>* settings_ = nullptr;
  const InflatorSettings<T>* inflator_settings_ = nullptr;
  bool inflate_ = false;
  bool composite_ = false;
  bool peak_from_chunk_ = false;
  T threshold_ = T(0);
  double fu_ = 0.0;  // antiderivative at `previous_` (clip-only ADAA)
  T chunk_peak_ = T(0);
  T input_peak_ = T(0);
  T output_peak_ = T(0);
  ClipActivity activity_ = ClipActivity::None;
};

// Replaces each sample by what the clip curve changes in it (with `adaa`, against the midpoint
// with the previous input for a trailing span, against the input for a centred one).
template <class T>
void clip_delta_chunk(std::span<T> block, std::span<const ClipCurveSettings<T>> clip_curve,
                      std::size_t chunk_len, bool adaa, T& previous,
                      quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set(),
                      AdaaSpan span = AdaaSpan::Trailing);

// The curve f and its antiderivative F (64-bit) used by the kernels.
template <class T>
T clip_curve_value(const ClipCurveSettings<T>& s, T x);
template <class T>
double clip_curve_antiderivative(const ClipCurveSettings<T>& s, T x);

}  // namespace brimlet_core_device::oversampling
