/*
 * Reads audio files into AudioData and writes AudioData out through libsndfile. Both directions
 * pass through one interleaved float buffer, since libsndfile counts in frames while AudioData
 * keeps a vector per channel. Reading leaves the file format to libsndfile, writing produces float
 * WAV. Failures come back as text that names the path.
 */
#include "clap_render/audio_file.h"

#include <sndfile.h>
#include <fmt/format.h>

#include <memory>

namespace clap_render {

namespace {

// unique_ptr skips the deleter for a null handle, so a failed open is not closed, while every
// later return closes the file.
struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

}  // namespace

base::Result<AudioData, std::string> read_audio_file(const std::string& path) {
  SF_INFO info{};
  SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    // Without a handle libsndfile describes the last failed open.
    return base::err(fmt::format("Cannot read {}: {}", path, sf_strerror(nullptr)));
  }
  if (info.channels < 1 || info.samplerate < 1) {
    return base::err(fmt::format("Cannot read {}: no audio channels", path));
  }
  const auto channels = static_cast<size_t>(info.channels);
  const auto frames = static_cast<size_t>(info.frames);
  std::vector<float> interleaved(frames * channels);
  const sf_count_t read = sf_readf_float(file.get(), interleaved.data(), info.frames);
  if (read != info.frames) {
    return base::err(fmt::format("Cannot read {}: the file ends after {} of {} frames", path,
                                 read, info.frames));
  }
  AudioData audio;
  audio.sample_rate = info.samplerate;
  audio.channels.assign(channels, std::vector<float>(frames));
  for (size_t f = 0; f < frames; ++f) {
    // In a stereo file, frame 2 of channel 1 sits at 2 * 2 + 1 = 5.
    for (size_t c = 0; c < channels; ++c) audio.channels[c][f] = interleaved[f * channels + c];
  }
  return audio;
}

base::Status<std::string> write_wav_float(const std::string& path, const AudioData& audio) {
  if (audio.channels.empty()) return base::err(fmt::format("Cannot write {}: no channels", path));
  const size_t frames = audio.channels.front().size();
  for (const auto& channel : audio.channels) {
    // The interleaving below indexes each channel up to the length of the first, so a shorter one
    // would be read past its end.
    if (channel.size() != frames) {
      return base::err(fmt::format("Cannot write {}: channels of different lengths", path));
    }
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(audio.sample_rate);
  info.channels = static_cast<int>(audio.channels.size());
  // Float samples keep peaks above full scale, which an integer format would clip.
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) {
    return base::err(fmt::format("Cannot write {}: {}", path, sf_strerror(nullptr)));
  }
  const size_t channels = audio.channels.size();
  std::vector<float> interleaved(frames * channels);
  for (size_t f = 0; f < frames; ++f) {
    for (size_t c = 0; c < channels; ++c) interleaved[f * channels + c] = audio.channels[c][f];
  }
  const auto written =
      sf_writef_float(file.get(), interleaved.data(), static_cast<sf_count_t>(frames));
  if (written != static_cast<sf_count_t>(frames)) {
    return base::err(fmt::format("Cannot write {}: {}", path, sf_strerror(file.get())));
  }
  return base::Unit{};
}

}  // namespace clap_render
