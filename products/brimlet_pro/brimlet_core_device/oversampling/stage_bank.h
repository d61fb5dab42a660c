// The oversampled nonlinear stage of the audio chain for one or two channels: up-sampling
// through a prepared cascade, an optional alignment delay, a shaping pass, an optional
// residual, and down-sampling back. A bank runs one configuration; another one starts it
// again from silence, so a change is heard only through a `PathSwitch`, which lets a second
// set of banks take the new settings and crossfades to it. Built on the activation thread;
// every other call runs on the audio thread and neither allocates nor locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "oversampling/alignment.h"
#include "oversampling/residual.h"
#include "oversampling/shaping.h"
#include "pelvar_error/pelvar_error.h"
#include "quorvane_oversampling/cascade.h"
#include "quorvane_oversampling/iir_bank.h"
#include "quorvane_simd/instruction_set.h"

namespace brimlet_core_device::oversampling {

using pelvar_error::RealtimeError;

struct OversamplingConfig {
  uint32_t factor = 4;        // 1, 2, 4, 8, 16, 32 or 64
  uint32_t filter_order = 8;  // 6, 8, 10 or 12 (minimum phase only)
  bool adaa = false;
  bool minimum_phase = false;
  friend bool operator==(const OversamplingConfig&, const OversamplingConfig&) = default;
};

bool is_supported_factor(uint32_t factor);
bool is_supported_filter_order(uint32_t order);
// The factors that only the custom oversampling mode offers: 2, 8, 32 and 64.
bool is_custom_factor(uint32_t factor);
// An unsupported factor becomes 4, an unsupported order 8.
OversamplingConfig normalised_config(uint32_t factor, uint32_t filter_order, bool adaa,
                                     bool minimum_phase);

// Oversampled samples a bank filters and shapes at once. A block longer than that at the
// active factor runs through in consecutive pieces, so that the work buffers (and the residual
// path's) stay this size whatever maximum block the host announces.
inline constexpr std::size_t kOversampledPiece = 4096;

// The oversampled work buffers a bank runs its blocks through, one per channel. They hold
// nothing from one call to the next, so banks that never run at the same time (those of one
// processing chain) share one set.
template <class T>
using BankWork = std::array<quorvane_oversampling::Cascade<T>, 2>;

// Work buffers for banks of a maximum block (kOversampledPiece samples per channel at most).
template <class T>
std::shared_ptr<BankWork<T>> make_bank_work(uint64_t max_block);

// One channel's part of a `StageBank::process_channels` call: without `output` only the
// shaping (and the residual) run.
template <class T>
struct BankChannel {
  std::span<const T> input;
  std::optional<std::span<T>> output;
  std::optional<std::span<T>> residual;
};

// Every filter a bank may switch to, built once.
template <class T>
struct StageSets {
  explicit StageSets(quorvane_simd::InstructionSet set);

  // The linear-phase cascade for n stages (entry max(n, 1) - 1), compensated when `adaa`, to run
  // (cleared first when marked).
  quorvane_oversampling::StageChain<T>& linear_cascade(unsigned n, bool adaa, std::size_t channel);
  // Marks every chain to be cleared before it next runs: a restart clears the few chains its
  // settings run, each the first time it runs, and not the dozens of every other setting.
  void clear_before_use();

  static constexpr std::array<uint32_t, 4> kIirOrders{6, 8, 10, 12};
  std::array<uint32_t, 4> iir_orders = kIirOrders;
  quorvane_oversampling::IirBank<T> iir;
  std::vector<quorvane_oversampling::FirCascadeSet<T>> linear;
};

template <class T>
class StageBank {
 public:
  // `work`: buffers shared with other banks of the same maximum block, or none for its own.
  StageBank(uint64_t max_block, uint32_t factor, uint32_t filter_order, bool adaa,
            bool minimum_phase,
            quorvane_simd::InstructionSet set = quorvane_simd::detected_instruction_set(),
            std::shared_ptr<BankWork<T>> work = nullptr);

  // Attaches a residual path sized like the bank's work buffers (replacing an earlier one).
  StageBank& with_residual();

  // The segment's settings request: a block of n samples is refused above the maximum block;
  // settings other than the active ones are taken at once, through `restart`.
  base::Status<RealtimeError> configure(std::size_t n, uint32_t factor, uint32_t filter_order,
                                        bool adaa, bool minimum_phase);
  // Runs `config` (normalised) from silence: every filter history, the alignment histories,
  // the residual path's filters, the previous samples and the ADAA caches cleared (a filter
  // history when its filter next runs).
  void restart(const OversamplingConfig& config);

  // Processes one channel's block. Without `output` only the shaping (and the residual) run.
  base::Result<ShapingReport, RealtimeError> process(std::size_t channel,
                                                     std::span<const T> input,
                                                     std::optional<std::span<T>> output,
                                                     const ShapingInput<T>& shaping,
                                                     std::optional<std::span<T>> residual);
  // Both channels of a pair, either of which may be absent, with the same result as `process`
  // of channel 0 and then of channel 1; the minimum-phase filters of the two channels run side
  // by side. Nothing is processed when either request is refused.
  base::Result<std::array<ShapingReport, 2>, RealtimeError> process_channels(
      const std::array<std::optional<BankChannel<T>>, 2>& channels, const ShapingInput<T>& shaping);

  base::Status<RealtimeError> process_filter_only(std::size_t channel, std::span<const T> input,
                                                  std::span<T> output);
  base::Status<RealtimeError> process_clip_delta(std::size_t channel, std::span<const T> input,
                                                 std::span<T> output,
                                                 std::span<const ClipCurveSettings<T>> clip_curve);
  // Output plus residual; zeroes the whole residual block when no residual is available.
  base::Result<ShapingReport, RealtimeError> process_with_residual(
      std::size_t channel, std::span<const T> input, std::span<T> output, std::span<T> residual,
      std::span<const ClipCurveSettings<T>> clip_curve,
      std::span<const InflatorSettings<T>> inflator);
  // Residual only; an error when no residual is available for this configuration.
  base::Result<ShapingReport, RealtimeError> process_residual(
      std::size_t channel, std::span<const T> input, std::span<T> residual,
      std::span<const ClipCurveSettings<T>> clip_curve,
      std::span<const InflatorSettings<T>> inflator);

  // Clears filter histories (each when its filter next runs), the previous samples and the ADAA
  // caches; keeps the alignment histories, the residual path and the configuration.
  void reset();

  // Takes over the running state of the bank at the same place in the other width's chain.
  template <class U>
  void migrate_from(StageBank<U>& other);

  const OversamplingConfig& active() const { return active_; }
  uint64_t max_block() const { return max_block_; }
  bool has_residual() const { return residual_path_ != nullptr; }
  // A residual needs a residual path, linear phase and a factor of 2 or more.
  bool residual_available() const;
  const AlignmentTable& alignment_table() const { return alignment_table_; }

 private:
  template <class>
  friend class StageBank;

  // One channel's request once checked: its base-rate length and its filter chain.
  struct Pass {
    std::size_t n = 0;
    unsigned stages = 0;
    quorvane_oversampling::StageChain<T>* chain = nullptr;
  };

  // The steps of a request: checks it; then, piece by piece, shapes the up-sampled piece and
  // writes the output and the residual (after the caller down-sampled).
  base::Result<Pass, RealtimeError> check(std::size_t channel, const BankChannel<T>& io,
                                          const ShapingInput<T>& shaping);
  void shape_piece(std::size_t channel, const Pass& pass, const BankChannel<T>& io,
                   const ShapingInput<T>& shaping, std::optional<ShapingPass<T>>& shaper);
  void finish_piece(std::size_t channel, const Pass& pass, const BankChannel<T>& io,
                    std::size_t start, std::size_t len);

  quorvane_simd::InstructionSet set_;
  std::array<CompositeAdaa, 2> adaa_state_{};
  StageSets<T> stages_;
  std::shared_ptr<BankWork<T>> work_;
  std::unique_ptr<ResidualPath<T>> residual_path_;
  OversamplingConfig active_;
  uint64_t max_block_;
  std::array<T, 2> previous_{};
  AlignmentTable alignment_table_;
  std::array<std::array<T, kAlignmentHistoryLen>, 2> alignment_history_{};
};

}  // namespace brimlet_core_device::oversampling
