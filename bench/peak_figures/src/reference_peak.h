// A finer estimate of the peak between samples than a true-peak meter's, to tell how far the
// meter reads low: 32 points between every two samples, interpolated by a windowed sinc of 64
// zero crossings each side. Pure; any thread.
#pragma once

#include "clap_render/audio_file.h"

namespace peak_figures {

// Linear peak of the interpolated signal over every channel (never below the sample peak).
double reference_true_peak(const clap_render::AudioData& audio);

}  // namespace peak_figures
