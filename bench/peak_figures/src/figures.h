// The measurements behind the printed figures: renders through the bundle with clap-render's
// renderer, and levels in decibels. Main thread of the bench.
#pragma once

#include <string>

#include "clap_render/audio_file.h"

namespace peak_figures {

// Settings of one render, as a host would set them.
struct RenderSettings {
  std::string oversampling = "quality";  // 16x, the default
  std::string phase_mode = "linear_phase";
  std::string strict_ceiling = "limiter";
  double input_gain_db = 0.0;
  double ceiling_db = 0.0;
};

// The bundle the renders load (set once by main).
void use_bundle(std::string path);

// The input rendered through Brimlet Pro with the render tool, its latency removed.
clap_render::AudioData render(const clap_render::AudioData& input, const RenderSettings& s);

double to_db(double linear);
double sample_peak(const clap_render::AudioData& audio);
// The render tool's true-peak reading (its BS.1770 meter).
double meter_true_peak(const clap_render::AudioData& audio);
// Root-mean-square level of channel 0 from frame `from` on.
double rms(const clap_render::AudioData& audio, std::size_t from);
// How far below a tone of `hz` (a whole number of hertz) its strongest alias lies, in dB, over
// the last second: the loudest of its harmonics up to the 99th that lie above half the sample
// rate and fold back. Each lies on a bin of its own.
double strongest_alias_db(const clap_render::AudioData& audio, double hz);

}  // namespace peak_figures
