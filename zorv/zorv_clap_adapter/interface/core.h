// One plug-in instance as the adapter drives it: lifecycle operations (main thread, never
// concurrently for one instance) and the accessors of its extension objects (each asked
// once, at init).
#pragma once

#include <cstdint>
#include <memory>

#include "zorv_clap_adapter/interface/error.h"
#include "zorv_clap_adapter/interface/extensions/audio_ports.h"
#include "zorv_clap_adapter/interface/extensions/configurable_audio_ports.h"
#include "zorv_clap_adapter/interface/extensions/gui.h"
#include "zorv_clap_adapter/interface/extensions/latency.h"
#include "zorv_clap_adapter/interface/extensions/note_ports.h"
#include "zorv_clap_adapter/interface/extensions/render.h"
#include "zorv_clap_adapter/interface/extensions/state.h"
#include "zorv_clap_adapter/interface/extensions/tail.h"
#include "zorv_clap_adapter/interface/host.h"
#include "zorv_clap_adapter/interface/params.h"
#include "zorv_clap_adapter/interface/process.h"

namespace zorv_clap_adapter {

struct ActivationConfig {
  // Present only when the instance has a tail object and the host offers "clap.tail".
  std::shared_ptr<HostTail> host_tail;
  double sample_rate = 0.0;
  uint32_t min_frames = 0;
  uint32_t max_frames = 0;
};

struct ActivationResult {
  std::unique_ptr<ActiveProcessor> processor;
  // Asks the adapter to tell the host that the latency changed.
  bool latency_changed = false;
};

class PluginInstance {
 public:
  virtual ~PluginInstance() = default;

  // Again after a failed `activate`, which consumed the processor.
  virtual PluginResult<std::unique_ptr<InactiveProcessor>> initialize_processor() = 0;
  // Consumes the processor whether activation succeeds or not.
  virtual PluginResult<ActivationResult> activate(const ActivationConfig& config,
                                                  std::unique_ptr<InactiveProcessor> processor) = 0;
  virtual PluginResult<std::unique_ptr<InactiveProcessor>> deactivate(
      std::unique_ptr<ActiveProcessor> processor) = 0;
  // Once, after any active processor was deactivated: release the device and runtime.
  virtual void destroy() = 0;
  // The answer to HostLifecycle::request_callback.
  virtual void on_main_thread() = 0;

  virtual std::shared_ptr<PluginAudioPortsExtension> audio_ports() = 0;
  virtual std::shared_ptr<PluginConfigurableAudioPortsExtension> configurable_audio_ports() = 0;
  virtual std::shared_ptr<PluginNotePortsExtension> note_ports() = 0;
  // Always present.
  virtual std::shared_ptr<PluginParamsQuery> params() = 0;
  virtual std::shared_ptr<PluginStateExtension> state() = 0;
  virtual std::shared_ptr<PluginGuiExtension> gui() = 0;
  virtual std::shared_ptr<PluginRenderExtension> render() = 0;
  virtual std::shared_ptr<PluginTailExtension> tail() = 0;
  virtual std::shared_ptr<PluginLatencyExtension> latency() = 0;
};

}  // namespace zorv_clap_adapter
