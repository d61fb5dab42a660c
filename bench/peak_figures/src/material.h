// The signals the peak figures are measured on, made here so that anyone can measure them
// again: a dense, bright test mix and plain sine tones. Pure; any thread.
#pragma once

#include "clap_render/audio_file.h"

namespace peak_figures {

inline constexpr double kRate = 48000.0;

// Ten seconds of stereo at 48 kHz: clap-render's test signal (kick drums, bass line, lead tone,
// noise bursts) under sustained sawtooth chords and sixteenth-note hi-hats, both of them
// band-limited to 16 kHz, normalised to a sample peak of 0 dBFS.
clap_render::AudioData dense_mix();

// A sine of `hz` at `level_db` dBFS on both channels.
clap_render::AudioData tone(double hz, double level_db, double seconds, double rate = kRate);

}  // namespace peak_figures
