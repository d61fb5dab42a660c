#include "clap_render/audio_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

namespace clap_render {
namespace {

std::string temp_path(const std::string& name) {
  return (std::filesystem::path(::testing::TempDir()) / name).string();
}

TEST(AudioFile, FloatWavKeepsEverySampleAndTheRateIncludingOvers) {
  AudioData audio;
  audio.sample_rate = 44100.0;
  audio.channels = {{0.0f, 1.5f, -2.25f, 1e-7f, -0.0f}, {0.5f, -0.5f, 0.25f, 3.0f, -1.0f}};
  const std::string path = temp_path("float_round_trip.wav");
  ASSERT_TRUE(write_wav_float(path, audio).ok());
  auto read = read_audio_file(path);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->sample_rate, 44100.0);
  EXPECT_EQ(read->channels, audio.channels);
}

TEST(AudioFile, ReadsIntegerFilesScaledToFullScale) {
  const std::string path = temp_path("pcm16.wav");
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  const short samples[] = {0, 16384, -32768, 32767};
  ASSERT_EQ(sf_write_short(file, samples, 4), 4);
  sf_close(file);

  auto read = read_audio_file(path);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->channel_count(), 1u);
  EXPECT_EQ(read->channels[0], (std::vector<float>{0.0f, 0.5f, -1.0f, 32767.0f / 32768.0f}));
}

TEST(AudioFile, RefusalsNameTheFileAndTheReason) {
  auto missing = read_audio_file(temp_path("no_such_file.wav"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("Cannot read " + temp_path("no_such_file.wav") + ": "))
      << missing.error();

  AudioData ragged;
  ragged.channels = {{0.0f, 0.0f}, {0.0f}};
  auto written = write_wav_float(temp_path("ragged.wav"), ragged);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Cannot write " + temp_path("ragged.wav") +
                                 ": channels of different lengths");
  EXPECT_FALSE(write_wav_float(temp_path("empty.wav"), AudioData{}).ok());
}

}  // namespace
}  // namespace clap_render
