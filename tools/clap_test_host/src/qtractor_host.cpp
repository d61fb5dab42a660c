#include "clap_test_host/qtractor_host.h"

#include <algorithm>
#include <string>
#include <utility>

namespace clap_test_host {
namespace {

std::string outcome(const char* call, bool ok) {
  return std::string("qtractor.") + call + (ok ? " true" : " false");
}

// What the track hears when the plug-in is out of its audio path.
void pass_dry(uint32_t frames, AudioPorts& in, AudioPorts& out) {
  const uint32_t ports = std::min(in.count(), out.count());
  for (uint32_t p = 0; p < ports; ++p) {
    const uint32_t channels =
        std::min(in.buffers()[p].channel_count, out.buffers()[p].channel_count);
    for (uint32_t c = 0; c < channels; ++c) {
      std::copy_n(in.channel32(p, c), frames, out.channel32(p, c));
    }
  }
}

}  // namespace

QtractorHost::QtractorHost(std::string name) : host_(std::move(name)) {
  host_.offer(CLAP_EXT_TAIL, false);
  host_.answer_restarts_with([this] { restart(); });
}

bool QtractorHost::open(const clap_plugin_t* plugin, std::optional<std::vector<uint8_t>> project) {
  driver_.emplace(plugin);
  if (!driver_->init()) return false;
  const uint32_t params = driver_->param_count();
  for (uint32_t i = 0; i < params; ++i) (void)driver_->param_info(i);
  project_ = std::move(project).value_or(std::vector<uint8_t>{});
  activate();
  realize_project();
  // The session saved the plug-in active.
  in_audio_path_ = true;
  return activated_;
}

void QtractorHost::activate() {
  if (activated_) return;
  const bool ok = driver_->activate(kSampleRate, kBufferSize, 2 * kBufferSize);
  host_.record(outcome("activate", ok));
  if (ok) activated_ = true;
}

// The project's state goes in once; while it loads the host still holds it, so a restart
// made meanwhile loads it again.
void QtractorHost::realize_project() {
  if (project_.empty()) return;
  MemoryIStream stream(project_);
  host_.record(outcome("state.load", driver_->load(stream)));
  project_.clear();
}

void QtractorHost::restart() {
  if (restarting_) return;
  host_.record("qtractor.restart");
  restarting_ = true;
  if (processing_) {  // its audio thread stops the plug-in before the restart goes on
    driver_->stop_processing();
    processing_ = false;
  }
  restarting_ = false;
  if (activated_) {
    driver_->deactivate();
    activated_ = false;
    host_.record("qtractor.deactivate");
  }
  // Its plug-in is built again: the record of being active goes, and the editor closes.
  in_audio_path_ = false;
  activate();
  realize_project();
  activate();
}

bool QtractorHost::process(uint32_t frames, AudioPorts& in, AudioPorts& out,
                           OutputEventList* events) {
  if (!in_audio_path_ || !activated_) {
    pass_dry(frames, in, out);
    return false;
  }
  if (!processing_) {
    driver_->flush(nullptr, events);
    processing_ = driver_->start_processing();
    if (!processing_) {
      pass_dry(frames, in, out);
      return false;
    }
  }
  return driver_->process(frames, &in, &out, nullptr, events) != CLAP_PROCESS_ERROR;
}

bool QtractorHost::load_preset(std::vector<uint8_t> state) {
  MemoryIStream stream(std::move(state));
  const bool ok = driver_->load(stream);
  host_.record(outcome("preset.load", ok));
  // The form then reads every value back.
  const uint32_t params = driver_->param_count();
  for (uint32_t i = 0; i < params; ++i) {
    if (auto info = driver_->param_info(i)) (void)driver_->param_value(info->id);
  }
  return ok;
}

void QtractorHost::close() {
  if (!driver_) return;
  if (processing_) {
    driver_->stop_processing();
    processing_ = false;
  }
  if (activated_) {
    driver_->deactivate();
    activated_ = false;
  }
  driver_->destroy();
  driver_.reset();
}

}  // namespace clap_test_host
