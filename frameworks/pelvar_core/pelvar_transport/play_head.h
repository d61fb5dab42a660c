// The host transport as a device's processor sees it at the first frame of a segment, and
// the arithmetic to move it forward. Pure functions over plain values: safe on the audio
// thread, no allocation, no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace pelvar_transport {

struct Range {
  double start = 0.0;
  double end = 0.0;
  friend bool operator==(const Range&, const Range&) = default;
};

struct Bar {
  double start = 0.0;             // in beats
  std::optional<int32_t> number;  // absent where the host's bar number is not usable
  friend bool operator==(const Bar&, const Bar&) = default;
};

struct TimeSignature {
  uint16_t numerator = 0;
  uint16_t denominator = 0;
  friend bool operator==(const TimeSignature&, const TimeSignature&) = default;
};

// Each optional value is present only when the host supplied a usable one. The four flags
// are the negations of the host's flags, so a default-built play head reads as stopped.
struct PlayHead {
  std::optional<double> beat_position;    // quarter-note beats
  std::optional<double> second_position;  // seconds
  std::optional<double> tempo;            // beats per minute
  double tempo_increment = 0.0;           // tempo change per sample, copied from the host
  std::optional<Range> loop_beats;
  std::optional<Range> loop_seconds;
  std::optional<Bar> bar;
  std::optional<TimeSignature> time_signature;
  bool loop_inactive = true;
  bool stopped = true;  // while set the positions do not advance
  bool not_recording = true;
  bool outside_pre_roll = true;

  bool is_playing() const { return !stopped; }
  friend bool operator==(const PlayHead&, const PlayHead&) = default;
};

// The host's transport fields of one block, positions already in beats and seconds.
struct HostTransport {
  uint32_t flags = 0;
  double song_pos_beats = 0.0;
  double song_pos_seconds = 0.0;
  double tempo = 0.0;
  double tempo_increment = 0.0;
  double loop_start_beats = 0.0;
  double loop_end_beats = 0.0;
  double loop_start_seconds = 0.0;
  double loop_end_seconds = 0.0;
  double bar_start = 0.0;
  int32_t bar_number = 0;
  uint16_t time_signature_numerator = 0;
  uint16_t time_signature_denominator = 0;
};

// The host's transport flag bits.
namespace transport_flags {
inline constexpr uint32_t kHasTempo = 1u << 0;
inline constexpr uint32_t kHasBeatsTimeline = 1u << 1;
inline constexpr uint32_t kHasSecondsTimeline = 1u << 2;
inline constexpr uint32_t kHasTimeSignature = 1u << 3;
inline constexpr uint32_t kIsPlaying = 1u << 4;
inline constexpr uint32_t kIsRecording = 1u << 5;
inline constexpr uint32_t kIsLoopActive = 1u << 6;
inline constexpr uint32_t kIsWithinPreRoll = 1u << 7;
}  // namespace transport_flags

// No play head when the host sent no transport. `bar_number_usable` is false in formats
// whose hosts do not give a trustworthy bar number (VST3); the bar start is kept then.
std::optional<PlayHead> play_head(const HostTransport* transport, bool bar_number_usable);

struct Positions {
  std::optional<double> beats;
  std::optional<double> seconds;
};

// Beat position `frames` samples after `beat` with a linear tempo ramp.
double beat_after(double beat, double tempo, double tempo_increment, std::size_t frames,
                  double sample_rate);

// The positions `frames` samples after the play head's first frame.
Positions time_at(const PlayHead& head, std::size_t frames, double sample_rate);

// The play head as it stands `frames` samples later, bar moved to the one holding the beat.
PlayHead advanced(const PlayHead& head, std::size_t frames, double sample_rate);

}  // namespace pelvar_transport
