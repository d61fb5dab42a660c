#include "clap_test_host_editor/audio_feed.h"

#include <chrono>
#include <iterator>
#include <utility>

namespace clap_test_host_editor {
namespace {

std::vector<uint32_t> channel_counts(const std::vector<clap_audio_port_info_t>& ports) {
  std::vector<uint32_t> counts;
  for (const auto& port : ports) counts.push_back(port.channel_count);
  return counts;
}

}  // namespace

base::Result<std::unique_ptr<AudioFeed>, std::string> AudioFeed::start(
    clap_test_host::PluginDriver& driver, clap_render::AudioData signal) {
  if (signal.channel_count() == 0 || signal.frame_count() == 0) {
    return base::err(std::string("the audio signal is empty"));
  }
  if (!driver.activate(signal.sample_rate, 1, kBlockFrames)) {
    return base::err(std::string("the plug-in refused to activate"));
  }
  std::unique_ptr<AudioFeed> feed(new AudioFeed(driver, std::move(signal)));
  feed->thread_ = std::thread([raw = feed.get()] { raw->run(); });
  return feed;
}

AudioFeed::~AudioFeed() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  driver_.deactivate();
}

void AudioFeed::set_param(clap_id id, double value) {
  const std::lock_guard<std::mutex> hold(changes_lock_);
  changes_.emplace_back(id, value);
}

std::vector<std::vector<uint8_t>> AudioFeed::take_output_events() {
  const std::lock_guard<std::mutex> hold(output_lock_);
  return std::exchange(output_, {});
}

void AudioFeed::run() {
  using Clock = std::chrono::steady_clock;
  // Everything the blocks need is made before the first one.
  clap_test_host::AudioPorts inputs(channel_counts(driver_.audio_ports(true)), kBlockFrames, true,
                                    false);
  clap_test_host::AudioPorts outputs(channel_counts(driver_.audio_ports(false)), kBlockFrames, true,
                                     false);
  const std::vector<uint32_t> input_channels = channel_counts(driver_.audio_ports(true));
  const auto block_time = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(kBlockFrames / signal_.sample_rate));
  const uint64_t length = signal_.frame_count();
  uint64_t position = 0;
  clap_test_host::InputEventList events;
  clap_test_host::OutputEventList sent;
  if (!driver_.start_processing()) return;
  Clock::time_point due = Clock::now();
  while (!stop_.load()) {
    for (uint32_t port = 0; port < input_channels.size(); ++port) {
      for (uint32_t channel = 0; channel < input_channels[port]; ++channel) {
        const std::vector<float>& source = signal_.channels[channel % signal_.channel_count()];
        float* into = inputs.channel32(port, channel);
        for (uint32_t i = 0; i < kBlockFrames; ++i) into[i] = source[(position + i) % length];
      }
    }
    position = (position + kBlockFrames) % length;
    events.clear();
    if (changes_lock_.try_lock()) {
      for (const auto& [id, value] : changes_) {
        events.add(clap_test_host::make_param_value_event(0, id, value));
      }
      changes_.clear();
      changes_lock_.unlock();
    }
    driver_.process(kBlockFrames, &inputs, &outputs, &events, &sent);
    if (!sent.events.empty() && output_lock_.try_lock()) {
      std::move(sent.events.begin(), sent.events.end(), std::back_inserter(output_));
      output_lock_.unlock();
      sent.events.clear();
    }
    blocks_.fetch_add(1);
    due += block_time;
    std::this_thread::sleep_until(due);
  }
  driver_.stop_processing();
}

}  // namespace clap_test_host_editor
