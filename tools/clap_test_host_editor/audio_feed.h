// The plug-in's audio while its editor is open, as in a real host: the plug-in is activated and
// processes blocks on an audio thread of the host's own, at real-time pace, from a signal that
// plays in a loop (so that meters move and parameter pushes flow), with the host's output event
// list, whose events the main thread takes. Made and dropped on the host's main thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"
#include "clap_render/audio_file.h"
#include "clap_test_host/plugin_driver.h"

namespace clap_test_host_editor {

class AudioFeed {
 public:
  static constexpr uint32_t kBlockFrames = 256;

  // Activates the plug-in at the signal's sample rate and starts the audio thread.
  static base::Result<std::unique_ptr<AudioFeed>, std::string> start(
      clap_test_host::PluginDriver& driver, clap_render::AudioData signal);
  // Stops the audio thread and deactivates the plug-in.
  ~AudioFeed();
  AudioFeed(const AudioFeed&) = delete;
  AudioFeed& operator=(const AudioFeed&) = delete;

  uint64_t blocks_processed() const { return blocks_.load(); }
  // A parameter change made by the host (as automation would): it travels with the next block.
  // Main thread.
  void set_param(clap_id id, double value);
  // The events the plug-in sent to the host with its blocks since the last call, each as its
  // bytes, in order. Main thread.
  std::vector<std::vector<uint8_t>> take_output_events();

 private:
  AudioFeed(clap_test_host::PluginDriver& driver, clap_render::AudioData signal)
      : driver_(driver), signal_(std::move(signal)) {}
  void run();

  clap_test_host::PluginDriver& driver_;
  clap_render::AudioData signal_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> blocks_{0};
  // Host changes waiting for the next block; the audio thread only tries the lock, so a busy
  // main thread delays a change by a block instead of stalling the audio.
  std::mutex changes_lock_;
  std::vector<std::pair<clap_id, double>> changes_;
  // Events from the plug-in for the main thread; handed over the same way, so a busy main
  // thread delays them by a block.
  std::mutex output_lock_;
  std::vector<std::vector<uint8_t>> output_;
  std::thread thread_;
};

}  // namespace clap_test_host_editor
