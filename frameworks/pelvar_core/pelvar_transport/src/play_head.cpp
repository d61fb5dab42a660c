/*
 * Turns the host's transport fields into a play head and moves that play head forward by a number
 * of samples. play_head() drops values that the later arithmetic could not use, so a present
 * optional needs no second check. advanced() gets its positions from time_at(), which uses
 * beat_after() for the beats, and then moves the bar.
 */
#include "pelvar_transport/play_head.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace pelvar_transport {
namespace {

constexpr double kSecondsPerMinute = 60.0;

// The negated comparison drops empty loops as well as reversed ones.
std::optional<Range> loop_range(bool timeline, double start, double end) {
  if (!timeline || !std::isfinite(start) || !std::isfinite(end) || !(end > start)) return {};
  return Range{start, end};
}

// Casting a double that does not fit in an int32_t is undefined, so the limits are handled before
// the cast.
int32_t saturate_to_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

int32_t saturating_add(int32_t a, int32_t b) {
  // The 64-bit sum cannot overflow, so it can be compared with the 32-bit limits.
  const int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

}  // namespace

std::optional<PlayHead> play_head(const HostTransport* transport, bool bar_number_usable) {
  using namespace transport_flags;
  if (transport == nullptr) return {};
  const HostTransport& t = *transport;
  const bool beats = (t.flags & kHasBeatsTimeline) != 0;
  const bool seconds = (t.flags & kHasSecondsTimeline) != 0;

  PlayHead head;
  if (beats && std::isfinite(t.song_pos_beats)) head.beat_position = t.song_pos_beats;
  if (seconds && std::isfinite(t.song_pos_seconds)) head.second_position = t.song_pos_seconds;
  // A zero or negative tempo would run the positions backwards or nowhere.
  if ((t.flags & kHasTempo) != 0 && std::isfinite(t.tempo_increment) &&
      std::isfinite(t.tempo) && t.tempo > 0.0) {
    head.tempo = t.tempo;
  }
  // Copied even when the tempo was rejected; the functions here use it only together with a tempo.
  head.tempo_increment = t.tempo_increment;
  head.loop_beats = loop_range(beats, t.loop_start_beats, t.loop_end_beats);
  head.loop_seconds = loop_range(seconds, t.loop_start_seconds, t.loop_end_seconds);
  if (beats && std::isfinite(t.bar_start)) {
    head.bar = Bar{t.bar_start, bar_number_usable ? std::optional<int32_t>(t.bar_number)
                                                  : std::nullopt};
  }
  // advanced() divides by the denominator and by a bar length made from the numerator, so neither
  // may be zero.
  if ((t.flags & kHasTimeSignature) != 0 && t.time_signature_numerator != 0 &&
      t.time_signature_denominator != 0) {
    head.time_signature = TimeSignature{t.time_signature_numerator, t.time_signature_denominator};
  }
  head.loop_inactive = (t.flags & kIsLoopActive) == 0;
  head.stopped = (t.flags & kIsPlaying) == 0;
  head.not_recording = (t.flags & kIsRecording) == 0;
  head.outside_pre_roll = (t.flags & kIsWithinPreRoll) == 0;
  return head;
}

double beat_after(double beat, double tempo, double tempo_increment, std::size_t frames,
                  double sample_rate) {
  // The tempo summed over the samples (T + k*I for k = 0 .. n-1), turned into beats.
  const double n = static_cast<double>(frames);
  // Tempo 120 rising by 1 per sample over 3 samples sums to 120 + 121 + 122 = 363, and the formula
  // gives 3 + 360. At a steady 120 and 48000 Hz, 24000 samples make one beat.
  return beat + ((n - 1.0) * tempo_increment * n * 0.5 + tempo * n) /
                    (kSecondsPerMinute * sample_rate);
}

Positions time_at(const PlayHead& head, std::size_t frames, double sample_rate) {
  if (frames == 0 || !head.is_playing()) return {head.beat_position, head.second_position};
  // A beat position without a tempo cannot be moved, so it comes back absent rather than stale.
  Positions at;
  if (head.second_position)
    at.seconds = *head.second_position + static_cast<double>(frames) / sample_rate;
  if (head.beat_position && head.tempo)
    at.beats = beat_after(*head.beat_position, *head.tempo, head.tempo_increment, frames,
                          sample_rate);
  return at;
}

PlayHead advanced(const PlayHead& head, std::size_t frames, double sample_rate) {
  PlayHead next = head;
  if (head.is_playing() && frames > 0) {
    const Positions at = time_at(head, frames, sample_rate);
    next.beat_position = at.beats;
    next.second_position = at.seconds;
    if (head.tempo) *next.tempo = *head.tempo + head.tempo_increment * static_cast<double>(frames);
  }

  // Also runs when no time has passed, so a bar that does not hold the beat is corrected even
  // while stopped.
  if (next.beat_position && head.bar && head.time_signature) {
    // Beats are quarter notes: 6/8 gives 6 * 4 / 8 = 3 per bar.
    const double beats_per_bar =
        head.time_signature->numerator * 4.0 / head.time_signature->denominator;
    // With 4 beats per bar and a bar start of 8, beat 17 gives floor(9 / 4) = 2, so the start
    // moves to 16. Beat 7 gives -1 and a start of 4, where truncation would have stayed at 8.
    const double bars = std::floor((*next.beat_position - head.bar->start) / beats_per_bar);
    next.bar->start = head.bar->start + bars * beats_per_bar;
    if (head.bar->number)
      next.bar->number = saturating_add(*head.bar->number, saturate_to_i32(bars));
  }
  return next;
}

}  // namespace pelvar_transport
