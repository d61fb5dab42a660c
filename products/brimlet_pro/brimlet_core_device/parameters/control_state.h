// The control block the device shares with its audio processor: the ten parameter values and
// the device settings the processor needs at every block. Every cell is one lock-free atomic,
// written and read whole with no ordering between cells, so any thread may store and the audio
// thread may read without waiting; a change spanning several cells may be seen mixed for one
// block.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "parameters/modes.h"
#include "parameters/parameter_table.h"

namespace brimlet_core_device::parameters {

class BrimletControlState {
 public:
  // Every parameter at its default; quality oversampling (custom factor 8, filter order 8),
  // limiter strict ceiling, linear phase, ADAA on, monitor off, loudness match on.
  BrimletControlState();
  BrimletControlState(const BrimletControlState&) = delete;
  BrimletControlState& operator=(const BrimletControlState&) = delete;

  double load(BrimletParamId row) const;
  // Stores through `store_normalized`, the one storing rule of every writer.
  void store(BrimletParamId row, double value);
  // By host id; ids without a row have no cell (nothing / false).
  std::optional<double> load_by_id(uint32_t id) const;
  bool store_by_id(uint32_t id, double value);

  OversamplingMode oversampling_mode() const {
    return OversamplingMode{oversampling_mode_.load(kOrder)};
  }
  void set_oversampling_mode(OversamplingMode v) {
    oversampling_mode_.store(static_cast<uint32_t>(v), kOrder);
  }
  uint32_t custom_factor() const { return custom_factor_.load(kOrder); }
  void set_custom_factor(uint32_t v) { custom_factor_.store(v, kOrder); }
  uint32_t filter_order() const { return filter_order_.load(kOrder); }
  void set_filter_order(uint32_t v) { filter_order_.store(v, kOrder); }
  StrictCeiling strict_ceiling() const { return StrictCeiling{strict_ceiling_.load(kOrder)}; }
  void set_strict_ceiling(StrictCeiling v) {
    strict_ceiling_.store(static_cast<uint32_t>(v), kOrder);
  }
  MonitorMode monitor_mode() const { return MonitorMode{monitor_mode_.load(kOrder)}; }
  void set_monitor_mode(MonitorMode v) { monitor_mode_.store(static_cast<uint32_t>(v), kOrder); }
  PhaseMode phase_mode() const { return PhaseMode{phase_mode_.load(kOrder)}; }
  void set_phase_mode(PhaseMode v) { phase_mode_.store(static_cast<uint32_t>(v), kOrder); }
  bool adaa_enabled() const { return adaa_enabled_.load(kOrder) != 0; }
  void set_adaa_enabled(bool on) { adaa_enabled_.store(on ? 1 : 0, kOrder); }
  bool loudness_match_enabled() const { return loudness_match_enabled_.load(kOrder) != 0; }
  void set_loudness_match_enabled(bool on) { loudness_match_enabled_.store(on ? 1 : 0, kOrder); }

 private:
  // Cells are independent; no reader relies on one cell's store being visible before another's.
  static constexpr std::memory_order kOrder = std::memory_order_relaxed;

  // One cell per row (`input_gain` ... `soft_clip_enable`), indexed by row.
  std::array<std::atomic<double>, kParamCount> params_;
  std::atomic<uint32_t> oversampling_mode_;
  std::atomic<uint32_t> custom_factor_;
  std::atomic<uint32_t> filter_order_;
  std::atomic<uint32_t> strict_ceiling_;
  std::atomic<uint32_t> monitor_mode_;
  std::atomic<uint32_t> phase_mode_;
  std::atomic<uint8_t> adaa_enabled_;
  std::atomic<uint8_t> loudness_match_enabled_;

  static_assert(std::atomic<double>::is_always_lock_free);
  static_assert(std::atomic<uint32_t>::is_always_lock_free);
  static_assert(std::atomic<uint8_t>::is_always_lock_free);
};

// The processor's per-segment copy of the ten values. Note the order differs from the rows.
struct ControlSnapshot {
  double input_gain = 0.0;
  double output_gain = 0.0;
  double clean_below = 0.0;
  double dry_wet = 0.0;
  double ceiling = 0.0;
  double curve = 0.0;
  double bypass = 0.0;
  double inflate = 0.0;
  double inflate_enable = 0.0;
  double soft_clip_enable = 0.0;

  static ControlSnapshot read(const BrimletControlState& state);

  // The field of a row, for the block driver's parameter events.
  double& at(BrimletParamId row);
  double at(BrimletParamId row) const;
};

}  // namespace brimlet_core_device::parameters
