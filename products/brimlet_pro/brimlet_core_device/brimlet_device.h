// The Brimlet Pro device: the object the device framework holds for one plug-in instance. A
// thin handle on the shared state record; it hands out the realtime view, owner interface and
// edit controls over that record, builds the audio processor at activation and reports its
// latency, checks port layouts and restores project states. The framework calls it on the
// main thread under its device lock.
#pragma once

#include <cstdint>
#include <memory>

#include "base/result.h"
#include "brimlet_core_device/device_shared.h"
#include "core_device_interface/notification.h"
#include "core_device_interface/records.h"
#include "core_device_interface/sync_device.h"
#include "pelvar_error/pelvar_error.h"
#include "quorvane_plugin_diagnostics/diagnostics_instance.h"

namespace brimlet_core_device {

// The channel count both ports get from a layout (1 or 2), or INVALID_ARGUMENT naming why the
// layout is refused.
base::Result<uint64_t, pelvar_error::PelvarError> check_audio_port_layout(
    const core_device_interface::AudioPortLayout& layout);

class BrimletDevice final : public core_device_interface::Device {
 public:
  // Reads the user preset file and the global settings on this thread; every file problem
  // falls back to defaults with a warning, so construction cannot fail.
  static std::unique_ptr<BrimletDevice> new_boxed(
      std::shared_ptr<core_device_interface::DeviceNotificationSink> sink,
      quorvane_plugin_diagnostics::DiagnosticsInstance diagnostics_instance,
      BrimletDeviceServices services);

  explicit BrimletDevice(std::shared_ptr<BrimletDeviceShared> shared);
  // Ends the file changes' waits, as prepare_to_delete does, for an owner that never called it.
  ~BrimletDevice() override;

  std::shared_ptr<core_device_interface::RealtimeView> realtime_view() override;
  std::shared_ptr<core_device_interface::OwnerInterface> owner_interface() override;
  std::shared_ptr<core_device_interface::EditControl> edit_control() override;
  std::shared_ptr<core_device_interface::RenderControl> render_control() override;
  // Starts a telemetry session and builds the processor for this rate and block size; the
  // latency is that of the settings in force.
  base::Result<core_device_interface::DeviceActivation, pelvar_error::PelvarError> activate(
      const core_device_interface::DeviceActivationConfig& config) override;
  base::Status<pelvar_error::PelvarError> deactivate(
      std::unique_ptr<core_device_interface::Processor> processor) override;
  // Ends the waits of this instance's file changes for other processes' locks (such a change
  // fails unwritten); request futures may outlive the device.
  void prepare_to_delete() override;
  base::Status<pelvar_error::PelvarError> load_state(
      core_device_interface::DevicePersistentState state) override;
  bool can_apply_audio_port_layout(const core_device_interface::AudioPortLayout& layout) override;
  base::Status<pelvar_error::PelvarError> apply_audio_port_layout(
      const core_device_interface::AudioPortLayout& layout) override;

  const std::shared_ptr<BrimletDeviceShared>& shared() const { return shared_; }

 private:
  std::shared_ptr<BrimletDeviceShared> shared_;
};

}  // namespace brimlet_core_device
