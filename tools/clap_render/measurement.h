// Level readings of a whole audio file: sample peak, true peak (BS.1770 4x interpolation)
// and gated integrated loudness (BS.1770, mono or stereo), measured with the product's own
// meters. Pure; any thread but the audio thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "loudness/loudness_reading.h"
#include "clap_render/audio_file.h"

namespace clap_render {

struct LevelMeasurement {
  // Linear, the largest magnitude over every channel; the largest float when a sample is a NaN
  // or an infinity, as the plug-in's meters read it.
  float sample_peak = 0.0f;
  float true_peak = 0.0f;
  // None for more than two channels, which the meter does not weigh.
  std::optional<brimlet_core_device::loudness::LoudnessReading> integrated;
  // NaN and infinite samples over every channel.
  uint64_t non_finite_samples = 0;
};

LevelMeasurement measure_levels(const AudioData& audio);

// Linear magnitude in decibels with two decimals and a sign ("+0.52", "-3.01"), or "-inf".
std::string format_decibels(float linear);
// "peak -0.18 dBFS, true peak +0.35 dBTP, integrated -12.31 LUFS"; a loudness without a
// value reads "silent", "below the gate", "too short" or "not measured". A file with NaN or
// infinite samples reads "peak overload (3 non-finite samples), true peak overload, ...".
std::string format_measurement(const LevelMeasurement& measurement);

}  // namespace clap_render
