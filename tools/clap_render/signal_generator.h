// A short, deterministic programme-like test signal for demonstrations and tests: a bass
// line and a lead tone under a beat of decaying kick drums with noise bursts, normalised to
// a chosen sample peak. Pure; any thread.
#pragma once

#include <cstdint>

#include "clap_render/audio_file.h"

namespace clap_render {

struct TestSignalShape {
  double sample_rate = 48000.0;
  double seconds = 8.0;
  uint32_t channels = 2;
  // Linear sample peak of the result: 1.0 is full scale.
  float peak = 1.0f;
};

// The same samples for the same shape on every machine; the right channel is a slightly
// different mix of the same parts, so that a stereo file is not dual mono.
AudioData generate_test_signal(const TestSignalShape& shape);

}  // namespace clap_render
