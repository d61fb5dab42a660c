// A product device presented as a plug-in instance: owns the device behind its lock, fixes
// the host parameter descriptions, scales and port layout at creation, hands out the
// extension adapters and turns the instance lifecycle into device calls. Every operation
// runs on the host's main thread.
//
// Lock order: activation takes the render-mode lock, then the device lock; deactivation
// takes the device lock, then the render-mode lock inside it. The two never overlap because
// the host calls both on its main thread; no lock here is taken on the audio thread.
#pragma once

#include <memory>
#include <vector>

#include "core_device_interface/sync_device.h"
#include "zorv_clap_adapter/interface/core.h"
#include "zorv_core_device/device_lock.h"
#include "zorv_core_device/latency_adapter.h"
#include "zorv_core_device/param_scale_table.h"
#include "zorv_core_device/params_adapter.h"
#include "zorv_core_device/persistent_state_adapter.h"
#include "zorv_core_device/plugin_runtime.h"
#include "zorv_core_device/ports_adapter.h"
#include "zorv_core_device/render_adapter.h"
#include "zorv_core_device/render_mode_state.h"
#include "zorv_core_device/tail_adapter.h"

namespace zorv_core_device {

struct CoreDevicePluginAdapterConfig {
  std::shared_ptr<zorv_clap_adapter::PluginGuiExtension> gui;  // may be null
  // Destroyed with the adapter, after the device.
  std::shared_ptr<void> keep_alive;
  const CoreDevicePluginRuntime& runtime;
};

class CoreDevicePluginAdapter final : public zorv_clap_adapter::PluginInstance {
 public:
  // A device whose parameter list cannot be read or is inconsistent (count mismatch, a
  // default outside 0..1) is refused; the device is then dropped unprepared.
  static zorv_clap_adapter::PluginResult<std::unique_ptr<CoreDevicePluginAdapter>> create(
      std::unique_ptr<core_device_interface::Device> device,
      const CoreDevicePluginAdapterConfig& config);

  zorv_clap_adapter::PluginResult<std::unique_ptr<zorv_clap_adapter::InactiveProcessor>>
  initialize_processor() override;
  zorv_clap_adapter::PluginResult<zorv_clap_adapter::ActivationResult> activate(
      const zorv_clap_adapter::ActivationConfig& config,
      std::unique_ptr<zorv_clap_adapter::InactiveProcessor> processor) override;
  // A device that fails to take its processor back is logged; the instance is inactive
  // either way and can be activated again.
  zorv_clap_adapter::PluginResult<std::unique_ptr<zorv_clap_adapter::InactiveProcessor>> deactivate(
      std::unique_ptr<zorv_clap_adapter::ActiveProcessor> processor) override;
  void destroy() override;
  void on_main_thread() override {}

  std::shared_ptr<zorv_clap_adapter::PluginAudioPortsExtension> audio_ports() override {
    return audio_ports_;
  }
  std::shared_ptr<zorv_clap_adapter::PluginConfigurableAudioPortsExtension>
  configurable_audio_ports() override {
    return configurable_audio_ports_;
  }
  std::shared_ptr<zorv_clap_adapter::PluginNotePortsExtension> note_ports() override {
    return note_ports_;
  }
  std::shared_ptr<zorv_clap_adapter::PluginParamsQuery> params() override { return params_; }
  std::shared_ptr<zorv_clap_adapter::PluginStateExtension> state() override { return state_; }
  std::shared_ptr<zorv_clap_adapter::PluginGuiExtension> gui() override { return gui_; }
  std::shared_ptr<zorv_clap_adapter::PluginRenderExtension> render() override { return render_; }
  std::shared_ptr<zorv_clap_adapter::PluginTailExtension> tail() override { return tail_; }
  std::shared_ptr<zorv_clap_adapter::PluginLatencyExtension> latency() override { return latency_; }

 private:
  CoreDevicePluginAdapter() = default;

  std::unique_ptr<zorv_clap_adapter::InactiveProcessor> make_inactive_processor();

  // Declared in reverse release order: members are destroyed bottom-up, so the device goes
  // first and the keep-alive object last.
  std::shared_ptr<void> keep_alive_;
  bool format_is_not_vst3_ = true;
  std::shared_ptr<zorv_clap_adapter::PluginGuiExtension> gui_;
  std::shared_ptr<PersistentStateAdapter> state_;
  std::shared_ptr<RenderModeState> render_mode_;
  std::shared_ptr<RenderAdapter> render_;
  std::shared_ptr<TailAdapter> tail_;
  std::shared_ptr<LatencyAdapter> latency_;
  std::shared_ptr<NotePortsAdapter> note_ports_;
  std::shared_ptr<ConfigurableAudioPortsAdapter> configurable_audio_ports_;
  std::shared_ptr<AudioPortsAdapter> audio_ports_;
  std::shared_ptr<HostNotificationSink> sink_;
  std::shared_ptr<const ParamScaleTable> scales_;
  std::shared_ptr<ParamsAdapter> params_;
  std::shared_ptr<core_device_interface::RealtimeView> view_;
  std::shared_ptr<DeviceMutex> device_;
};

}  // namespace zorv_core_device
