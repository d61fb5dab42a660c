// The editor's write path into the device: parameter gestures and values (each value echoed
// to the host and to every editor page) and the typed requests. A new edit control is made for
// every caller; each shares the device's state and has none of its own. Main thread (the
// editor's run-loop thread); request futures may be polled on any one thread at a time.
#pragma once

#include <memory>
#include <string_view>

#include "brimlet_core_device/device_shared.h"
#include "core_device_interface/sync_device.h"

namespace brimlet_core_device {

class BrimletEditControl final : public core_device_interface::EditControl {
 public:
  explicit BrimletEditControl(std::shared_ptr<BrimletDeviceShared> shared);

  // An unknown id is INVALID_ARGUMENT "Unknown parameter id: {}" and sends nothing.
  base::Status<pelvar_error::PelvarError> begin_param_gesture(uint32_t param_id) override;
  // A text is read with the parameter's reader first; the stored value is sent to the host
  // and the editor, and answered with its display text.
  base::Result<core_device_interface::ParamValueSet, pelvar_error::PelvarError> set_param_value(
      uint32_t param_id, core_device_interface::ParamValueInput value) override;
  base::Status<pelvar_error::PelvarError> end_param_gesture(uint32_t param_id) override;
  // The future keeps the device's state alive itself, so it stays valid when the editor drops
  // this edit control mid-request.
  async::Future<base::Result<core_device_interface::DeviceResponse, pelvar_error::PelvarError>>
  handle_request(core_device_interface::DeviceRequest request) override;

 private:
  base::Status<pelvar_error::PelvarError> check_param_id(uint32_t param_id) const;

  std::shared_ptr<BrimletDeviceShared> shared_;
};

}  // namespace brimlet_core_device
