/*
 * Measures a whole file and turns the readings into text. Sample peak and true peak are taken
 * channel by channel and the largest wins, while loudness needs all channels in one meter at once.
 * Formatting works from the finished measurement alone.
 */
#include "clap_render/measurement.h"

#include <fmt/format.h>

#include <cmath>
#include <span>
#include <vector>

#include "loudness/loudness_meter.h"
#include "true_peak/true_peak_meter.h"

namespace clap_render {

namespace loudness = brimlet_core_device::loudness;
namespace true_peak = brimlet_core_device::true_peak;

namespace {

// A NaN or an infinity reads as the largest float and is counted.
float channel_sample_peak(const std::vector<float>& samples, uint64_t& non_finite) {
  float peak = 0.0f;
  for (float x : samples) {
    if (!std::isfinite(x)) ++non_finite;
    peak = std::max(peak, true_peak::TruePeakMeter::magnitude(x));
  }
  return peak;
}

// Uses a new meter for each channel, so one channel's filter history does not leak into the next.
float channel_true_peak(const std::vector<float>& samples, double sample_rate) {
  true_peak::TruePeakMeter meter(sample_rate);
  for (float x : samples) meter.push(x);
  // The interpolation filter still holds the last samples: run them out so that an
  // inter-sample peak at the very end is seen too.
  for (std::size_t i = 0; i <= true_peak::TruePeakMeter::kHistory; ++i) meter.push(0.0f);
  return meter.take();
}

}  // namespace

LevelMeasurement measure_levels(const AudioData& audio) {
  LevelMeasurement m;
  for (const auto& channel : audio.channels) {
    // The count of non-finite samples is passed by reference and adds up over the channels.
    m.sample_peak = std::max(m.sample_peak, channel_sample_peak(channel, m.non_finite_samples));
    m.true_peak = std::max(m.true_peak, channel_true_peak(channel, audio.sample_rate));
  }
  const uint32_t channels = audio.channel_count();
  // Outside this range integrated stays empty, which prints as not measured.
  if (channels >= 1 && channels <= loudness::LoudnessMeter::kMaxChannels) {
    // The spans borrow the channel vectors, so audio must outlive them.
    std::vector<std::span<const float>> views(audio.channels.begin(), audio.channels.end());
    loudness::LoudnessMeter meter(audio.sample_rate);
    meter.process(views, audio.frame_count(), true);
    m.integrated = meter.integrated_reading();
  }
  return m;
}

std::string format_decibels(float linear) {
  // The negated test also catches NaN, and keeps zero away from the logarithm.
  if (!(linear > 0.0f)) return "-inf";
  // 0.5 gives 20 * log10(0.5), printed as -6.02; 1.0 gives +0.00.
  return fmt::format("{:+.2f}", 20.0 * std::log10(static_cast<double>(linear)));
}

std::string format_measurement(const LevelMeasurement& m) {
  std::string integrated = "not measured";
  // Without a reading the text set above stands.
  if (m.integrated) switch (m.integrated->state) {
    case loudness::LoudnessState::kLufs:
      integrated = fmt::format("{:+.2f} LUFS", m.integrated->value);
      break;
    case loudness::LoudnessState::kSilent: integrated = "silent"; break;
    case loudness::LoudnessState::kNoGatedAudio: integrated = "below the gate"; break;
    case loudness::LoudnessState::kUnmeasured: integrated = "too short"; break;
  }
  if (m.non_finite_samples > 0) {
    // No level in decibels would be true of such a file.
    return fmt::format("peak overload ({} non-finite sample{}), true peak overload, integrated {}",
                       m.non_finite_samples, m.non_finite_samples == 1 ? "" : "s", integrated);
  }
  return fmt::format("peak {} dBFS, true peak {} dBTP, integrated {}",
                     format_decibels(m.sample_peak), format_decibels(m.true_peak), integrated);
}

}  // namespace clap_render
