// The stage bank of stage_bank.h. It makes the 1x anti-aliasing choice: at 1x the shaping
// passes (shaping.h, src/shaping.cpp) run the centred step (`AdaaSpan::Centred`), above 1x the
// trailing one, on clip_curve's composite_adaa.h and src/clip_adaa.h, with clip_curve.h's
// antiderivative and centred_blend.h's mix.
#include "oversampling/stage_bank.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace brimlet_core_device::oversampling {
namespace {

using pelvar_error::StatusCode;
using quorvane_oversampling::Cascade;
using quorvane_oversampling::StageChain;

// Tested in base-rate frames against max_block_, both when a configuration is requested and again
// for each channel that is processed.
constexpr RealtimeError kBlockTooLong{StatusCode::ResourceExhausted,
                                      "oversampling block exceeds the preallocated maximum size"};
constexpr RealtimeError kChannel{StatusCode::Internal, "unsupported channel count"};
constexpr RealtimeError kClipShort{StatusCode::Internal,
                                   "clip curve settings are shorter than the audio block"};
constexpr RealtimeError kInflatorShort{StatusCode::Internal,
                                       "inflator settings are shorter than the audio block"};
constexpr RealtimeError kDeltaShort{StatusCode::Internal,
                                    "clip delta settings are shorter than the audio block"};
constexpr RealtimeError kFactor{StatusCode::InvalidArgument, "unsupported oversampling factor"};
constexpr RealtimeError kOrder{StatusCode::InvalidArgument,
                               "unsupported oversampling filter order"};
constexpr RealtimeError kResidualUnavailable{
    StatusCode::Internal, "residual output is unavailable for this configuration"};

// Base-rate frames of the longest piece at 64x: the work buffers hold kOversampledPiece samples
// (fewer for a smaller maximum block).
std::size_t piece_frames(uint64_t max_block) {
  // The division is by 64 whatever factor is active, so buffers sized here fit the highest factor.
  // At lower factors process_channels takes longer pieces out of the same buffers.
  return static_cast<std::size_t>(std::min<uint64_t>(max_block, kOversampledPiece / 64));
}

}  // namespace

// Only powers of two are listed: check turns the factor into a number of doublings by counting its
// trailing zero bits.
bool is_supported_factor(uint32_t factor) {
  return factor == 1 || factor == 2 || factor == 4 || factor == 8 || factor == 16 ||
         factor == 32 || factor == 64;
}

bool is_supported_filter_order(uint32_t order) {
  return order == 6 || order == 8 || order == 10 || order == 12;
}

// Narrower than is_supported_factor: 1, 4 and 16 are supported but return false here.
bool is_custom_factor(uint32_t factor) {
  return factor == 2 || factor == 8 || factor == 32 || factor == 64;
}

// Replaces unsupported values instead of rejecting them: a factor of 3 becomes 4 and an order of 7
// becomes 8. Since requests are compared in this form, asking for 3 while 4 is active counts as no
// change.
OversamplingConfig normalised_config(uint32_t factor, uint32_t filter_order, bool adaa,
                                     bool minimum_phase) {
  return OversamplingConfig{is_supported_factor(factor) ? factor : 4,
                            is_supported_filter_order(filter_order) ? filter_order : 8, adaa,
                            minimum_phase};
}

template <class T>
std::shared_ptr<BankWork<T>> make_bank_work(uint64_t max_block) {
  // One cascade per channel, both sized for 64x, so configure can change the factor without new
  // buffers.
  return std::make_shared<BankWork<T>>(BankWork<T>{Cascade<T>(piece_frames(max_block), 64),
                                                   Cascade<T>(piece_frames(max_block), 64)});
}

template <class T>
StageSets<T>::StageSets(quorvane_simd::InstructionSet set) : iir(kIirOrders, 6, set) {
  linear.reserve(6);
  // linear[k - 1] serves k doublings, from 2x at k = 1 to 64x at k = 6. linear_cascade depends on
  // this order.
  for (unsigned k = 1; k <= 6; ++k) linear.emplace_back(k, set);
}

template <class T>
StageChain<T>& StageSets<T>::linear_cascade(unsigned n, bool adaa, std::size_t channel) {
  // Three doublings (8x) pick linear[2]. At 1x, n is 0 and is raised to 1, so the caller still
  // gets a valid chain to refer to while its stage count stays 0. An n above 6 would index past
  // the end.
  return linear[std::max(n, 1u) - 1].chain(!adaa, channel);
}

template <class T>
void StageSets<T>::clear_before_use() {
  iir.clear_before_use();
  for (auto& set : linear) set.clear_before_use();
}

// A null `work` makes the bank allocate its own buffers. Buffers passed in are shared with their
// other holders, and process_channels overwrites them, so banks that share them must not process
// at the same time.
template <class T>
StageBank<T>::StageBank(uint64_t max_block, uint32_t factor, uint32_t filter_order, bool adaa,
                        bool minimum_phase, quorvane_simd::InstructionSet set,
                        std::shared_ptr<BankWork<T>> work)
    : set_(set),
      stages_(set),
      work_(work ? std::move(work) : make_bank_work<T>(max_block)),
      active_(normalised_config(factor, filter_order, adaa, minimum_phase)),
      max_block_(max_block) {}

template <class T>
StageBank<T>& StageBank<T>::with_residual() {
  // Allocates, and replaces an earlier residual path together with its filter histories. Without
  // this call residual_path_ stays null and residual_available is false.
  residual_path_ = std::make_unique<ResidualPath<T>>(piece_frames(max_block_), set_);
  return *this;
}

template <class T>
bool StageBank<T>::residual_available() const {
  // The residual needs its own path, the linear filters and at least one doubling, so it is
  // unavailable at 1x and in minimum phase even after with_residual.
  return residual_path_ != nullptr && !active_.minimum_phase && active_.factor >= 2;
}

template <class T>
void StageBank<T>::restart(const OversamplingConfig& config) {
  // The histories below belong to the old filters and timing; carried into the new configuration
  // they would leak old signal into its first samples.
  active_ =
      normalised_config(config.factor, config.filter_order, config.adaa, config.minimum_phase);
  stages_.clear_before_use();
  if (residual_path_) residual_path_->clear_before_use();
  // The next sample is then paired with a previous input of 0. The cached antiderivatives belong
  // to the old previous sample, so they have to be forgotten along with it.
  previous_ = {};
  for (auto& state : adaa_state_) state.forget_previous();
  alignment_history_ = {};
}

template <class T>
base::Status<RealtimeError> StageBank<T>::configure(std::size_t n, uint32_t factor,
                                                    uint32_t filter_order, bool adaa,
                                                    bool minimum_phase) {
  // The length is tested first, so a refused request leaves the active configuration and all
  // histories as they were.
  if (n > max_block_) return base::err(kBlockTooLong);
  const OversamplingConfig request = normalised_config(factor, filter_order, adaa, minimum_phase);
  // Restarting only on a real change lets a caller configure before every block without losing the
  // filter histories.
  if (request != active_) restart(request);
  return base::ok_status<RealtimeError>();
}

// Works out what one channel needs for the block: its frame count, its number of doublings and its
// filter chain. Errors are tested before the empty block, so a bad channel index is reported even
// when there is nothing to process.
template <class T>
base::Result<typename StageBank<T>::Pass, RealtimeError> StageBank<T>::check(
    std::size_t channel, const BankChannel<T>& io, const ShapingInput<T>& shaping) {
  // The shorter of input and output decides: 512 input frames with room for 480 output frames
  // process 480.
  const std::size_t n = io.output ? std::min(io.input.size(), io.output->size()) : io.input.size();
  const bool shapes = shaping.mode == ShapingMode::Adaa || shaping.mode == ShapingMode::Plain;
  if (channel >= 2) return base::err(kChannel);
  if (n > max_block_) return base::err(kBlockTooLong);
  // One settings entry per base-rate frame is required at every factor: at 4x, 100 frames become
  // 400 samples, and each entry covers 4 of them.
  if (shapes && shaping.clip_curve.size() < n) return base::err(kClipShort);
  if (shapes && shaping.inflator.size() < n) return base::err(kInflatorShort);
  if (shaping.mode == ShapingMode::ClipDelta && shaping.clip_curve.size() < n) {
    return base::err(kDeltaShort);
  }
  // A pass with n of 0 makes process_channels skip the channel, which then returns a default
  // report.
  if (n == 0) return Pass{};
  if (!is_supported_factor(active_.factor)) return base::err(kFactor);
  if (active_.minimum_phase && stages_.iir.cascade(active_.filter_order, channel) == nullptr) {
    return base::err(kOrder);
  }
  // The position of the single set bit is the number of doublings: 1 gives 0, 8 gives 3, 64 gives
  // 6.
  const unsigned k = static_cast<unsigned>(std::countr_zero(active_.factor));
  StageChain<T>& chain = active_.minimum_phase
                             ? *stages_.iir.cascade(active_.filter_order, channel)
                             : stages_.linear_cascade(k, active_.adaa, channel);
  return Pass{n, k, &chain};
}

// Works in place on the upsampled piece, between upsampling and downsampling. Pieces must arrive
// in order, because the alignment history and the shaper both continue from the previous one.
template <class T>
void StageBank<T>::shape_piece(std::size_t channel, const Pass& pass, const BankChannel<T>& io,
                               const ShapingInput<T>& shaping,
                               std::optional<ShapingPass<T>>& shaper) {
  const unsigned k = pass.stages;
  const std::span<T> over = (*work_)[channel].output();
  if (!active_.minimum_phase && k >= 1) {
    // Runs before the shaper, so the shaped signal and its residual both come from the aligned
    // samples.
    alignment_table_.apply(std::span<T>(alignment_history_[channel]), k, over);
  }

  const bool shapes = shaping.mode == ShapingMode::Adaa || shaping.mode == ShapingMode::Plain;
  const bool residual_out = io.residual.has_value() && residual_path_ != nullptr;
  std::optional<std::span<T>> residual_target;
  // The shaper writes the residual straight into the residual path's input, at the oversampled
  // rate; finish_piece filters it down.
  if (residual_out && shapes) residual_target = residual_path_->input_mut(channel, over.size());
  if (residual_out && !shapes) {
    // Nothing writes the residual path this block: send silence rather than an earlier block.
    const std::span<T> silent = residual_path_->input_mut(channel, over.size());
    std::fill(silent.begin(), silent.end(), T(0));
  }
  // With FilterOnly no shaper exists and the upsampled samples go on unchanged.
  if (shaper) shaper->feed(over, residual_target);
}

template <class T>
void StageBank<T>::finish_piece(std::size_t channel, const Pass& pass, const BankChannel<T>& io,
                                std::size_t start, std::size_t len) {
  if (io.output)
    std::copy_n((*work_)[channel].output().data(), len, io.output->subspan(start, len).data());
  if (io.residual.has_value() && residual_path_ != nullptr) {
    // The residual filters run on every piece, also past the end of a short residual block.
    const std::span<T> r = *io.residual;
    // Clamping `from` keeps the subtraction below from wrapping. With 256 residual frames, start
    // 192 and len 128, 64 frames are written; at start 320 the span is empty.
    const std::size_t from = std::min(start, r.size());
    residual_path_->output(channel, pass.stages, active_.adaa,
                           r.subspan(from, std::min(len, r.size() - from)));
  }
}

// Runs up to two channels through upsampling, shaping and downsampling, piece by piece. Each stage
// handles both channels before the next begins, which lets the paired filter calls take them
// together.
template <class T>
base::Result<std::array<ShapingReport, 2>, RealtimeError> StageBank<T>::process_channels(
    const std::array<std::optional<BankChannel<T>>, 2>& channels, const ShapingInput<T>& shaping) {
  std::array<Pass, 2> passes{};
  for (std::size_t c = 0; c < 2; ++c) {
    if (!channels[c]) continue;
    // Both channels are checked before either is filtered, so an error in the second cannot leave
    // the first already processed.
    auto pass = check(c, *channels[c], shaping);
    if (!pass) return base::err(pass.error());
    passes[c] = *pass;
  }
  const auto runs = [&](std::size_t c) { return channels[c] && passes[c].n > 0; };
  std::array<std::optional<ShapingPass<T>>, 2> shapers;
  std::size_t longest = 0;
  for (std::size_t c = 0; c < 2; ++c) {
    if (!runs(c)) continue;
    longest = std::max(longest, passes[c].n);
    if (shaping.mode == ShapingMode::FilterOnly) continue;
    const std::size_t n = passes[c].n;
    // At the base rate no filter can make up for the trailing average's half-sample lag: the
    // average is centred on each sample instead, so that the output keeps the input's timing and
    // stays within the ceiling.
    const AdaaSpan span = active_.factor == 1 ? AdaaSpan::Centred : AdaaSpan::Trailing;
    // Built once per block, not per piece: the shaper keeps its position, its open settings run
    // and its peaks between pieces, so its total is the whole oversampled length.
    shapers[c].emplace(shaping.clip_curve, shaping.inflator, shaping.mode,
                       settings_chunk_len(shaping, active_.factor, n, active_.adaa),
                       n * active_.factor, active_.adaa, previous_[c], &adaa_state_[c], set_, span);
  }

  // The block goes through the filters in pieces that fit the work buffers. Every filter, the
  // alignment delay and the shaping pass carry their state from sample to sample, so the cut
  // changes no output sample and no measurement.
  BankWork<T>& work = *work_;
  // Capacity counts oversampled samples: 4096 of them hold 1024 frames at 4x. The lower bound of 1
  // keeps the loop advancing.
  const std::size_t piece = std::max<std::size_t>(1, work[0].capacity() / active_.factor);
  for (std::size_t start = 0; start < longest; start += piece) {
    std::array<std::size_t, 2> len{};
    for (std::size_t c = 0; c < 2; ++c) {
      // Channels may differ in length. With 100 and 60 frames and pieces of 64, the first round
      // takes 64 and 60, the second 36 and 0.
      if (runs(c) && start < passes[c].n) len[c] = std::min(piece, passes[c].n - start);
    }
    for (std::size_t c = 0; c < 2; ++c) {
      if (len[c] > 0) work[c].load(channels[c]->input.subspan(start, len[c]));
    }
    if (len[0] > 0 && len[1] > 0) {
      // The first channel's stage count serves both, since check derives each from the same active
      // factor.
      work[0].upsample_pair(work[1], *passes[0].chain, *passes[1].chain, passes[0].stages);
    } else {
      for (std::size_t c = 0; c < 2; ++c) {
        if (len[c] > 0) work[c].upsample(*passes[c].chain, passes[c].stages);
      }
    }
    for (std::size_t c = 0; c < 2; ++c) {
      if (len[c] > 0) shape_piece(c, passes[c], *channels[c], shaping, shapers[c]);
    }
    // A channel without an output skips downsampling, but is still upsampled and shaped for its
    // residual and report.
    const auto down = [&](std::size_t c) { return len[c] > 0 && channels[c]->output.has_value(); };
    if (down(0) && down(1)) {
      work[0].downsample_pair(work[1], *passes[0].chain, *passes[1].chain, passes[0].stages);
    } else {
      for (std::size_t c = 0; c < 2; ++c) {
        if (down(c)) work[c].downsample(*passes[c].chain, passes[c].stages);
      }
    }
    for (std::size_t c = 0; c < 2; ++c) {
      if (len[c] > 0) finish_piece(c, passes[c], *channels[c], start, len[c]);
    }
  }

  std::array<ShapingReport, 2> reports{};
  for (std::size_t c = 0; c < 2; ++c) {
    if (!runs(c)) continue;
    // finish closes a run still open and must come after the last piece, as the peaks cover the
    // whole block. For ClipDelta it returns a default report.
    if (shapers[c]) reports[c] = shapers[c]->finish();
  }
  return reports;
}

template <class T>
base::Result<ShapingReport, RealtimeError> StageBank<T>::process(
    std::size_t channel, std::span<const T> input, std::optional<std::span<T>> output,
    const ShapingInput<T>& shaping, std::optional<std::span<T>> residual) {
  // Has to come before the array below is indexed; the same test in check would be too late.
  if (channel >= 2) return base::err(kChannel);
  std::array<std::optional<BankChannel<T>>, 2> channels;
  channels[channel] = BankChannel<T>{input, output, residual};
  auto reports = process_channels(channels, shaping);
  if (!reports) return base::err(reports.error());
  return (*reports)[channel];
}

template <class T>
base::Status<RealtimeError> StageBank<T>::process_filter_only(std::size_t channel,
                                                              std::span<const T> input,
                                                              std::span<T> output) {
  ShapingInput<T> shaping;
  shaping.mode = ShapingMode::FilterOnly;
  // Needs no settings: their lengths are not checked in this mode. The report is dropped, and only
  // an error is passed on.
  BASE_TRY(process(channel, input, output, shaping, std::nullopt));
  return base::ok_status<RealtimeError>();
}

// The output is the filtered change made by the curve, f(x) - x, or its anti-aliased form, and not
// the clipped signal itself.
template <class T>
base::Status<RealtimeError> StageBank<T>::process_clip_delta(
    std::size_t channel, std::span<const T> input, std::span<T> output,
    std::span<const ClipCurveSettings<T>> clip_curve) {
  ShapingInput<T> shaping;
  shaping.clip_curve = clip_curve;
  shaping.mode = ShapingMode::ClipDelta;
  BASE_TRY(process(channel, input, output, shaping, std::nullopt));
  return base::ok_status<RealtimeError>();
}

template <class T>
base::Result<ShapingReport, RealtimeError> StageBank<T>::process_with_residual(
    std::size_t channel, std::span<const T> input, std::span<T> output, std::span<T> residual,
    std::span<const ClipCurveSettings<T>> clip_curve,
    std::span<const InflatorSettings<T>> inflator) {
  const std::size_t n = std::min(input.size(), output.size());
  const ShapingInput<T> shaping{clip_curve, inflator,
                                active_.adaa ? ShapingMode::Adaa : ShapingMode::Plain};
  // The main output does not depend on the residual: when none can be made, or its span is too
  // short, the whole span is silenced and the block is processed as usual.
  if (!residual_available() || residual.size() < n) {
    std::fill(residual.begin(), residual.end(), T(0));
    return process(channel, input, output, shaping, std::nullopt);
  }
  return process(channel, input, output, shaping, residual.first(n));
}

template <class T>
base::Result<ShapingReport, RealtimeError> StageBank<T>::process_residual(
    std::size_t channel, std::span<const T> input, std::span<T> residual,
    std::span<const ClipCurveSettings<T>> clip_curve,
    std::span<const InflatorSettings<T>> inflator) {
  // Refuses where process_with_residual falls back to silence, because here the residual is the
  // only signal asked for.
  if (!residual_available() || residual.size() < input.size()) {
    return base::err(kResidualUnavailable);
  }
  const ShapingInput<T> shaping{clip_curve, inflator,
                                active_.adaa ? ShapingMode::Adaa : ShapingMode::Plain};
  return process(channel, input, std::nullopt, shaping, residual.first(input.size()));
}

template <class T>
void StageBank<T>::reset() {
  // The active configuration stays, so processing can go on without another configure call.
  stages_.clear_before_use();
  previous_ = {};
  for (auto& state : adaa_state_) state.forget_previous();
}

// Takes over the signal state of a bank of the other sample width so that processing can continue
// in this one. The buffers, maximum block and instruction set remain this bank's own.
template <class T>
template <class U>
void StageBank<T>::migrate_from(StageBank<U>& other) {
  using quorvane_oversampling::copy_stage_state;
  // Assigned directly, not through restart, which would mark for clearing the histories about to
  // be copied.
  active_ = other.active_;
  for (std::size_t ch = 0; ch < 2; ++ch) previous_[ch] = static_cast<T>(other.previous_[ch]);

  // The histories as they are, with the marks of those still to be cleared.
  auto& mine = stages_.iir.entries();
  const auto& theirs = other.stages_.iir.entries();
  for (std::size_t e = 0; e < std::min(mine.size(), theirs.size()); ++e) {
    for (std::size_t ch = 0; ch < 2; ++ch) copy_stage_state(mine[e].chains[ch], theirs[e].chains[ch]);
    // The mark must travel with its history: without it, samples due to be cleared would be heard
    // after the move.
    mine[e].clear_pending = theirs[e].clear_pending;
  }
  for (std::size_t s = 0; s < std::min(stages_.linear.size(), other.stages_.linear.size()); ++s) {
    for (std::size_t c = 0; c < 4; ++c) {
      copy_stage_state(stages_.linear[s].chains()[c], other.stages_.linear[s].chains()[c]);
    }
    stages_.linear[s].clear_pending() = other.stages_.linear[s].clear_pending();
  }
  // The ADAA state has the same (64-bit) form in both widths.
  std::swap(adaa_state_, other.adaa_state_);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    for (std::size_t i = 0; i < kAlignmentHistoryLen; ++i) {
      alignment_history_[ch][i] = static_cast<T>(other.alignment_history_[ch][i]);
    }
  }
  // Copied only if both banks have a residual path; otherwise this bank's path, if any, keeps its
  // own histories.
  if (residual_path_ && other.residual_path_) {
    auto& a = residual_path_->linear();
    const auto& b = other.residual_path_->linear();
    for (std::size_t s = 0; s < std::min(a.size(), b.size()); ++s) {
      for (std::size_t c = 0; c < 4; ++c) copy_stage_state(a[s].chains()[c], b[s].chains()[c]);
      a[s].clear_pending() = b[s].clear_pending();
    }
  }
}

template std::shared_ptr<BankWork<float>> make_bank_work<float>(uint64_t);
template std::shared_ptr<BankWork<double>> make_bank_work<double>(uint64_t);
template struct StageSets<float>;
template struct StageSets<double>;
template class StageBank<float>;
template class StageBank<double>;
// The member template is defined in this source file, so only these two directions link; a move
// between banks of the same width is not provided.
template void StageBank<float>::migrate_from<double>(StageBank<double>&);
template void StageBank<double>::migrate_from<float>(StageBank<float>&);

}  // namespace brimlet_core_device::oversampling
