// A device that records what the state adapter hands it, for the adapter tests.
#pragma once

#include <optional>
#include <vector>

#include "core_device_interface/sync_device.h"

namespace zorv_core_device::testing {

using namespace core_device_interface;
using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

class FakeOwner final : public OwnerInterface {
 public:
  DevicePersistentState state;
  std::vector<DeviceParamInfo> params;
  std::optional<StatusCode> fail_with;

  base::Result<ParamEventPortInfo, PelvarError> param_event_output_port_info(
      uint32_t port) const override {
    return base::err(PelvarError(StatusCode::NotFound, "no port"));
  }
  base::Result<std::vector<DeviceParamInfo>, PelvarError> list_param_info() const override {
    if (fail_with) return base::err(PelvarError(*fail_with, "refused"));
    return params;
  }
  base::Result<DeviceAudioPortInfo, PelvarError> audio_port_info(uint32_t,
                                                                 PortDirection) const override {
    return DeviceAudioPortInfo{};
  }
  base::Result<std::optional<DeviceNotePortInfo>, PelvarError> note_port_info(
      uint32_t, PortDirection) const override {
    return std::optional<DeviceNotePortInfo>{};
  }
  base::Result<std::string, PelvarError> param_value_to_text(uint32_t, double) const override {
    return std::string();
  }
  base::Result<double, PelvarError> text_to_param_value(uint32_t,
                                                        std::string_view) const override {
    return 0.0;
  }
  base::Status<PelvarError> apply_param_input(uint32_t, double) override { return base::Unit{}; }
  base::Result<DevicePersistentState, PelvarError> save_state() const override {
    if (fail_with) return base::err(PelvarError(*fail_with, "refused"));
    return state;
  }
};

class FakeDevice final : public Device {
 public:
  std::optional<DevicePersistentState> loaded;
  std::optional<StatusCode> refuse_load_with;

  std::shared_ptr<RealtimeView> realtime_view() override { return nullptr; }
  std::shared_ptr<OwnerInterface> owner_interface() override { return nullptr; }
  std::shared_ptr<EditControl> edit_control() override { return nullptr; }
  std::shared_ptr<RenderControl> render_control() override { return nullptr; }
  base::Result<DeviceActivation, PelvarError> activate(const DeviceActivationConfig&) override {
    return base::err(PelvarError(StatusCode::Unimplemented, "not in these tests"));
  }
  base::Status<PelvarError> deactivate(std::unique_ptr<Processor>) override {
    return base::Unit{};
  }
  void prepare_to_delete() override {}
  base::Status<PelvarError> load_state(DevicePersistentState state) override {
    if (refuse_load_with) return base::err(PelvarError(*refuse_load_with, "bad state"));
    loaded = std::move(state);
    return base::Unit{};
  }
  bool can_apply_audio_port_layout(const AudioPortLayout&) override { return false; }
  base::Status<PelvarError> apply_audio_port_layout(const AudioPortLayout&) override {
    return base::Unit{};
  }
};

}  // namespace zorv_core_device::testing
