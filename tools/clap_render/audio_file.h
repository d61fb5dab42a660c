// Audio files for the renderer: a whole file held in memory as 32-bit float channels, read
// from and written to WAV (or any format libsndfile reads) through libsndfile. One thread
// at a time per object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace clap_render {

struct AudioData {
  double sample_rate = 48000.0;
  // One vector per channel, all of the same length.
  std::vector<std::vector<float>> channels;

  uint32_t channel_count() const { return static_cast<uint32_t>(channels.size()); }
  uint64_t frame_count() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Every frame of the file, as floats (integer formats scaled to -1..1).
base::Result<AudioData, std::string> read_audio_file(const std::string& path);

// A 32-bit float WAV, so that nothing the plug-in produces is rounded or clipped on the way
// out. Refuses data without channels or with channels of different lengths.
base::Status<std::string> write_wav_float(const std::string& path, const AudioData& audio);

}  // namespace clap_render
