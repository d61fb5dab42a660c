#include "telemetry/atomic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>

namespace brimlet_core_device::telemetry {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Raises a held cell to v; a NaN cell is replaced, a NaN candidate never raises.
template <class T>
void raise(std::atomic<T>& cell, T v) {
  T cur = cell.load(kRelaxed);
  while (cur != cur || cur < v) {
    if (cell.compare_exchange_weak(cur, v, std::memory_order_acq_rel, kRelaxed)) return;
  }
}

float take_db(std::atomic<float>& cell) { return cell.exchange(-120.0f, std::memory_order_acq_rel); }
bool take_flag(std::atomic<std::uint8_t>& cell) {
  return cell.exchange(0, std::memory_order_acq_rel) != 0;
}

// One-pole smoothing of a stored RMS with a segment's RMS; the stored dB value is the only
// state the smoother needs.
float smoothed_rms_db(float previous_db, double sum_sq, std::uint64_t count, float alpha) {
  const float r = count == 0 ? 0.0f : static_cast<float>(std::sqrt(sum_sq / static_cast<double>(count)));
  const float p = previous_db <= -120.0f ? 0.0f : std::pow(10.0f, previous_db / 10.0f);
  return level_db(std::sqrt(p + alpha * (r * r - p)));
}

std::uint64_t pack(const LoudnessReading& r) {
  return (std::uint64_t{static_cast<std::uint32_t>(r.state)} << 32) |
         std::bit_cast<std::uint32_t>(r.value);
}

LoudnessReading unpack(std::uint64_t v) {
  return LoudnessReading{static_cast<loudness::LoudnessState>(v >> 32),
                         std::bit_cast<float>(static_cast<std::uint32_t>(v))};
}

float larger(float a, float b) { return (b > a || a != a) ? b : a; }

}  // namespace

float level_db(float linear) {
  if (!(linear > 1e-6f)) return -120.0f;  // NaN included
  return std::max(-120.0f, 20.0f * std::log10(linear));
}

AtomicTelemetry::AtomicTelemetry(std::uint64_t collection_word)
    : collection_word_(collection_word),
      loudness_match_db_(std::numeric_limits<float>::quiet_NaN()) {
  for (auto& cell : loudness_.readings) cell.store(pack(LoudnessReading::unmeasured()), kRelaxed);
}

void AtomicTelemetry::drop_unread_trace() {
  for (auto& ring : clip_rings_) ring.drop_unread();
}

void AtomicTelemetry::begin_session(double sample_rate) {
  sample_rate_.store(sample_rate, kRelaxed);
  processing_state_.store(1, kRelaxed);
  session_counter_.fetch_add(1, std::memory_order_acq_rel);
  drop_unread_trace();
  change_counter_.fetch_add(1, std::memory_order_acq_rel);
}

void AtomicTelemetry::end_session() {
  processing_state_.store(0, kRelaxed);
  session_counter_.fetch_add(1, std::memory_order_acq_rel);
  drop_unread_trace();
  change_counter_.fetch_add(1, std::memory_order_acq_rel);
}

void AtomicTelemetry::publish_block(const BlockMeters& m) {
  const double duration = static_cast<double>(m.block_len) / std::max(m.sample_rate, 1.0);
  const float alpha =
      duration > 0.0 ? static_cast<float>(std::clamp(1.0 - std::exp(-duration / 0.1), 0.0, 1.0))
                     : 1.0f;

  auto overall = [&](OverallLevelCells& cells, float peak, double sum_sq,
                     std::atomic<std::uint8_t>& over) {
    const float v = level_db(peak);
    raise(cells.peak_db, v);
    const float rms = smoothed_rms_db(cells.rms_db.load(kRelaxed), sum_sq, m.sample_count, alpha);
    cells.rms_db.store(rms, kRelaxed);
    raise(cells.max_peak_db, v);
    raise(cells.max_rms_db, rms);
    if (peak > 1.0f) over.store(1, std::memory_order_release);
  };
  overall(input_overall_, m.peak_input, m.input_sum_sq, input_over_);
  overall(output_overall_, m.peak_output, m.output_sum_sq, output_over_);

  const float t = std::max(m.true_peak[0], m.true_peak[1]);
  raise(output_true_peak_db_, level_db(t));
  raise(output_max_true_peak_db_, level_db(t));
  if (t > 1.0f) output_over_true_peak_.store(1, std::memory_order_release);

  // A mono stream shows its one channel on both sides.
  const bool mono = m.input_meters[1].count == 0 && m.input_meters[0].count > 0;
  auto source = [mono](std::size_t c) { return mono ? std::size_t{0} : c; };

  auto channels = [&](std::array<ChannelLevelCells, 2>& cells,
                      const std::array<ChannelMeter, 2>& meters) {
    for (std::size_t c = 0; c < 2; ++c) {
      const ChannelMeter& meter = meters[source(c)];
      ChannelLevelCells& cell = cells[c];
      const float v = level_db(meter.peak);
      raise(cell.peak_db, v);
      const float rms = smoothed_rms_db(cell.rms_db.load(kRelaxed), meter.sum_sq, meter.count, alpha);
      cell.rms_db.store(rms, kRelaxed);
      raise(cell.max_peak_db, v);
      raise(cell.max_rms_db, rms);
      if (meter.peak > 1.0f) cell.over_dbfs.store(1, std::memory_order_release);
    }
  };
  channels(input_channels_, m.input_meters);
  channels(clip_output_channels_, m.clip_output_meters);
  channels(output_channels_, m.output_meters);
  for (std::size_t c = 0; c < 2; ++c) {
    const float tp = m.true_peak[source(c)];
    raise(output_channels_[c].true_peak_db, level_db(tp));
    raise(output_channels_[c].max_true_peak_db, level_db(tp));
    if (tp > 1.0f) output_channels_[c].over_true_peak.store(1, std::memory_order_release);
  }

  for (std::size_t c = 0; c < 2; ++c) {
    const std::size_t s = source(c);
    raise(gain_reduction_db_[c], m.gain_reduction_db[s]);
    raise(max_gain_reduction_db_[c], m.gain_reduction_db[s]);
    raise(clip_activity_[c], std::uint32_t{m.clip_activity[s]});
    for (const ClipTraceEntry& e : m.trace.finished(s)) clip_rings_[c].push(e);
  }

  curve_.store(m.curve, kRelaxed);
  ceiling_db_.store(m.ceiling_db, kRelaxed);
  clean_below_db_.store(m.clean_below_db, kRelaxed);
  input_peak_db_.store(level_db(m.peak_input), kRelaxed);
  processing_state_.store(m.processing_state, kRelaxed);
  change_counter_.fetch_add(1, std::memory_order_acq_rel);
}

void AtomicTelemetry::publish_loudness_readings(const LoudnessTelemetry& r,
                                                std::uint64_t generation) {
  const std::uint64_t s = loudness_.sequence.load(kRelaxed);
  loudness_.sequence.store(s + 1, kRelaxed);
  std::atomic_thread_fence(std::memory_order_release);
  const std::array<LoudnessReading, 6> all{r.input.momentary,  r.input.short_term,
                                           r.input.integrated, r.output.momentary,
                                           r.output.short_term, r.output.integrated};
  for (std::size_t i = 0; i < 6; ++i) loudness_.readings[i].store(pack(all[i]), kRelaxed);
  loudness_.generation.store(generation, kRelaxed);
  loudness_.sequence.store(s + 2, std::memory_order_release);
}

void AtomicTelemetry::read_loudness(LoudnessTelemetry& out, std::uint64_t& generation) const {
  for (;;) {
    const std::uint64_t s = loudness_.sequence.load(std::memory_order_acquire);
    if (s & 1) {
      std::this_thread::yield();
      continue;
    }
    std::array<std::uint64_t, 6> cells;
    for (std::size_t i = 0; i < 6; ++i) cells[i] = loudness_.readings[i].load(kRelaxed);
    const std::uint64_t g = loudness_.generation.load(kRelaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (loudness_.sequence.load(kRelaxed) != s) continue;
    out.input = {unpack(cells[0]), unpack(cells[1]), unpack(cells[2])};
    out.output = {unpack(cells[3]), unpack(cells[4]), unpack(cells[5])};
    generation = g;
    return;
  }
}

void AtomicTelemetry::set_loudness_match_db(std::optional<double> db) {
  loudness_match_db_.store(db ? static_cast<float>(*db) : std::numeric_limits<float>::quiet_NaN(),
                           kRelaxed);
}

void AtomicTelemetry::reset_meters() {
  auto reset_channels = [](std::array<ChannelLevelCells, 2>& cells) {
    for (ChannelLevelCells& c : cells) {
      c.max_peak_db.store(-120.0f, kRelaxed);
      c.max_rms_db.store(-120.0f, kRelaxed);
      c.max_true_peak_db.store(-120.0f, kRelaxed);
    }
  };
  reset_channels(input_channels_);
  reset_channels(clip_output_channels_);
  reset_channels(output_channels_);
  for (OverallLevelCells* o : {&input_overall_, &output_overall_}) {
    o->max_peak_db.store(-120.0f, kRelaxed);
    o->max_rms_db.store(-120.0f, kRelaxed);
  }
  output_max_true_peak_db_.store(-120.0f, kRelaxed);
  for (auto& g : max_gain_reduction_db_) g.store(0.0f, kRelaxed);
  meter_reset_counter_.fetch_add(1, std::memory_order_acq_rel);
  change_counter_.fetch_add(1, std::memory_order_acq_rel);
}

void AtomicTelemetry::set_collection(bool on) {
  std::uint64_t w = collection_word_.load(std::memory_order_acquire);
  // Every switch adds one, so switching on always gives a word not seen before.
  while (((w & 1) != 0) != on) {
    if (collection_word_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel)) return;
  }
}

void AtomicTelemetry::request_loudness_reset() {
  loudness_reset_counter_.fetch_add(1, std::memory_order_acq_rel);
  change_counter_.fetch_add(1, std::memory_order_acq_rel);
}

TelemetryFrame AtomicTelemetry::build_frame(std::uint64_t seq) {
  TelemetryFrame f;
  f.seq = seq;
  f.sample_rate = sample_rate_.load(kRelaxed);
  const std::uint32_t state = processing_state_.load(kRelaxed);
  f.processing.state = state == 2 ? "bypassed" : (state == 1 ? "active" : "inactive");
  f.processing.session_id = session_counter_.load(std::memory_order_acquire);

  auto channel = [](ChannelLevelCells& cells, ChannelLevelTelemetry& out) {
    out.peak_db = take_db(cells.peak_db);
    out.rms_db = cells.rms_db.load(kRelaxed);
    out.max_peak_db = cells.max_peak_db.load(kRelaxed);
    out.max_rms_db = cells.max_rms_db.load(kRelaxed);
    out.true_peak_db = take_db(cells.true_peak_db);
    out.max_true_peak_db = cells.max_true_peak_db.load(kRelaxed);
    out.over_dbfs = take_flag(cells.over_dbfs);
    out.over_true_peak = take_flag(cells.over_true_peak);
  };
  auto overall = [](OverallLevelCells& cells, LevelTelemetry& out) {
    out.peak_db = take_db(cells.peak_db);
    out.rms_db = cells.rms_db.load(kRelaxed);
    out.max_peak_db = cells.max_peak_db.load(kRelaxed);
    out.max_rms_db = cells.max_rms_db.load(kRelaxed);
  };

  overall(input_overall_, f.input);
  f.input.over_dbfs = take_flag(input_over_);
  for (std::size_t c = 0; c < 2; ++c) channel(input_channels_[c], f.input.channels[c]);

  overall(output_overall_, f.output);
  f.output.true_peak_db = take_db(output_true_peak_db_);
  f.output.max_true_peak_db = output_max_true_peak_db_.load(kRelaxed);
  f.output.over_dbfs = take_flag(output_over_);
  f.output.over_true_peak = take_flag(output_over_true_peak_);
  for (std::size_t c = 0; c < 2; ++c) channel(output_channels_[c], f.output.channels[c]);

  std::uint64_t generation = 0;
  read_loudness(f.loudness, generation);
  if (generation != loudness_reset_counter_.load(std::memory_order_acquire)) {
    // The restart was asked for but the audio thread has not carried it out yet.
    f.loudness.input.integrated = LoudnessReading::unmeasured();
    f.loudness.output.integrated = LoudnessReading::unmeasured();
  }

  for (std::size_t c = 0; c < 2; ++c) channel(clip_output_channels_[c], f.clip_output.channels[c]);
  LevelTelemetry& co = f.clip_output;
  for (const ChannelLevelTelemetry& ch : co.channels) {
    co.peak_db = larger(co.peak_db, ch.peak_db);
    co.rms_db = larger(co.rms_db, ch.rms_db);
    co.max_peak_db = larger(co.max_peak_db, ch.max_peak_db);
    co.max_rms_db = larger(co.max_rms_db, ch.max_rms_db);
    co.over_dbfs = co.over_dbfs || ch.over_dbfs;
  }

  GainReductionTelemetry& gr = f.gain_reduction;
  for (std::size_t c = 0; c < 2; ++c) {
    gr.channels[c].db = gain_reduction_db_[c].exchange(0.0f, std::memory_order_acq_rel);
    gr.channels[c].max_db = max_gain_reduction_db_[c].load(kRelaxed);
    gr.db = larger(gr.db, gr.channels[c].db);
    gr.max_db = larger(gr.max_db, gr.channels[c].max_db);
    const std::uint32_t a = clip_activity_[c].exchange(0, std::memory_order_acq_rel);
    f.clip_activity[c] = a == 2 ? 2 : (a == 1 ? 1 : 0);
    f.clip_trace.channels[c] = clip_rings_[c].read_recent();
  }

  f.curve_params = {curve_.load(kRelaxed), ceiling_db_.load(kRelaxed),
                    clean_below_db_.load(kRelaxed)};
  f.curve_marker.input_peak_db = input_peak_db_.load(kRelaxed);
  const float match = loudness_match_db_.load(kRelaxed);
  if (match == match) f.monitor.loudness_match_db = match;
  return f;
}

TelemetrySnapshot AtomicTelemetry::snapshot(std::optional<std::uint64_t> after_seq) {
  // A holder that failed leaves the history usable: at worst it is cleared further down.
  auto history = history_.lock();
  const std::uint64_t w = collection_word_.load(std::memory_order_acquire);
  if ((w & 1) == 0) return TelemetrySnapshot{std::nullopt, false};
  if (w != history->collection_word) {
    history->clear();
    history->collection_word = w;
  }
  const std::uint64_t resets = meter_reset_counter_.load(std::memory_order_acquire);
  if (resets != history->meter_reset_count) {
    history->clear();
    history->meter_reset_count = resets;
  }
  const auto now = TelemetryHistory::Clock::now();
  const std::uint64_t c = change_counter_.load(std::memory_order_acquire);
  if (history->newest_seq() != c) history->push(build_frame(c), now);
  history->prune(now);
  return TelemetrySnapshot{history->frame_since(after_seq), true};
}

}  // namespace brimlet_core_device::telemetry
