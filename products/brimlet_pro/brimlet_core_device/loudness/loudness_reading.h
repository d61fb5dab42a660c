// One loudness reading as the meters report it and the telemetry block carries it.
// Plain value type; any thread.
#pragma once

#include <cstdint>

namespace brimlet_core_device::loudness {

// The numbers are the order of the editor's texts "unmeasured", "silent",
// "no_gated_audio" and "lufs"; they are stored in the telemetry block as they are.
enum class LoudnessState : std::uint32_t {
  kUnmeasured = 0,  // not enough audio yet
  kSilent = 1,      // the window held only zero input, or its energy is exactly 0
  kNoGatedAudio = 2,  // integrated only: no 400 ms block above the absolute gate
  kLufs = 3,
};

struct LoudnessReading {
  LoudnessState state = LoudnessState::kUnmeasured;
  float value = 0.0f;  // LUFS; meaningful only in state kLufs

  static LoudnessReading unmeasured() { return {}; }
  static LoudnessReading silent() { return {LoudnessState::kSilent, 0.0f}; }
  static LoudnessReading no_gated_audio() { return {LoudnessState::kNoGatedAudio, 0.0f}; }
  static LoudnessReading lufs(float v) { return {LoudnessState::kLufs, v}; }

  friend bool operator==(const LoudnessReading&, const LoudnessReading&) = default;
};

}  // namespace brimlet_core_device::loudness
