/*
 * Keeps recent telemetry frames so that readers polling at different times each get the peaks
 * since their own last frame. push appends a frame, starts over when the session id changes and
 * trims by age, frame count and trace length; frame_since merges the frames a reader has not seen
 * into one answer. trace_lengths_ holds the summed trace entries per channel, so code that removes
 * frames or entries must adjust it as well.
 */
#include "telemetry/history.h"

#include <algorithm>

namespace brimlet_core_device::telemetry {
namespace {

float larger(float a, float b) { return (b > a || a != a) ? b : a; }

// Merges just the peaks and over flags. Other level fields keep the value in the target, which for
// frame_since is the newest frame.
void merge_levels(LevelTelemetry& into, const LevelTelemetry& from) {
  into.peak_db = larger(into.peak_db, from.peak_db);
  into.true_peak_db = larger(into.true_peak_db, from.true_peak_db);
  into.over_dbfs = into.over_dbfs || from.over_dbfs;
  into.over_true_peak = into.over_true_peak || from.over_true_peak;
  for (std::size_t c = 0; c < 2; ++c) {
    ChannelLevelTelemetry& a = into.channels[c];
    const ChannelLevelTelemetry& b = from.channels[c];
    a.peak_db = larger(a.peak_db, b.peak_db);
    a.true_peak_db = larger(a.true_peak_db, b.true_peak_db);
    a.over_dbfs = a.over_dbfs || b.over_dbfs;
    a.over_true_peak = a.over_true_peak || b.over_true_peak;
  }
}

}  // namespace

void TelemetryHistory::clear() {
  frames_.clear();
  trace_lengths_ = {};
}

void TelemetryHistory::drop_oldest() {
  for (std::size_t c = 0; c < 2; ++c) {
    const std::uint64_t n = frames_.front().frame.clip_trace.channels[c].size();
    trace_lengths_[c] -= std::min(trace_lengths_[c], n);
  }
  frames_.pop_front();
}

void TelemetryHistory::push(TelemetryFrame frame, Clock::time_point time) {
  if (!frames_.empty() && frames_.back().frame.processing.session_id != frame.processing.session_id)
    clear();
  for (std::size_t c = 0; c < 2; ++c) trace_lengths_[c] += frame.clip_trace.channels[c].size();
  frames_.push_back(Entry{time, std::move(frame)});
  // Old frames go first, so that trace entries are cut only from frames that stay.
  prune(time);
  for (std::size_t c = 0; c < 2; ++c) {
    if (trace_lengths_[c] <= kMaxTraceEntries) continue;
    // The oldest entries are cut but their frames stay, so the levels survive. With a limit of 100
    // and lists of 20, 50 and 60, the excess of 30 empties the first list and takes 10 from the
    // second.
    std::uint64_t excess = trace_lengths_[c] - kMaxTraceEntries;
    for (Entry& e : frames_) {
      if (excess == 0) break;
      auto& list = e.frame.clip_trace.channels[c];
      const std::uint64_t n = std::min<std::uint64_t>(excess, list.size());
      list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
      excess -= n;
    }
    trace_lengths_[c] = kMaxTraceEntries;
  }
}

void TelemetryHistory::prune(Clock::time_point now) {
  // The newest frame stays however old it is, so a reader still has something to fetch after a
  // pause.
  while (frames_.size() > 1) {
    // A time earlier than the frame's own counts as age zero instead of a negative age.
    const auto age = now > frames_.front().time ? now - frames_.front().time : Clock::duration{};
    if (frames_.size() <= kMaxFrames && age <= kMaxAge) break;
    drop_oldest();
  }
}

std::optional<TelemetryFrame> TelemetryHistory::frame_since(
    std::optional<std::uint64_t> after_seq) const {
  if (frames_.empty()) return std::nullopt;
  const TelemetryFrame& newest = frames_.back().frame;
  if (after_seq && *after_seq == newest.seq) return std::nullopt;
  // A page that knows a sequence number we never held (after a restart) gets everything.
  const bool pick_newer = after_seq && *after_seq < newest.seq;

  TelemetryFrame answer = newest;
  // The loop below visits the newest frame too and appends its entries again; without this
  // clearing they would appear twice and ahead of older ones.
  for (auto& list : answer.clip_trace.channels) list.clear();
  for (const Entry& e : frames_) {
    const TelemetryFrame& f = e.frame;
    if (pick_newer && f.seq <= *after_seq) continue;
    merge_levels(answer.input, f.input);
    merge_levels(answer.output, f.output);
    merge_levels(answer.clip_output, f.clip_output);
    answer.gain_reduction.db = larger(answer.gain_reduction.db, f.gain_reduction.db);
    for (std::size_t c = 0; c < 2; ++c) {
      answer.gain_reduction.channels[c].db =
          larger(answer.gain_reduction.channels[c].db, f.gain_reduction.channels[c].db);
      answer.clip_activity[c] = std::max(answer.clip_activity[c], f.clip_activity[c]);
      auto& list = answer.clip_trace.channels[c];
      list.insert(list.end(), f.clip_trace.channels[c].begin(), f.clip_trace.channels[c].end());
    }
  }
  return answer;
}

}  // namespace brimlet_core_device::telemetry
