// How a device answers the device commands its page sends through "execute_device_command":
// one operation that takes the command object and gives a future of the reply or an error.
// Handlers are shared between threads; the command set polls the future on the run-loop
// thread, and it may complete at once or later.
#pragma once

#include <memory>

#include "async/future.h"
#include "base/result.h"
#include "core_device_interface/realtime_view.h"
#include "core_device_interface/sync_device.h"
#include "json/value.h"
#include "pelvar_error/pelvar_error.h"

namespace zorv_core_device {

using DeviceCommandReply = base::Result<json::Value, pelvar_error::PelvarError>;

class CoreDeviceCommandHandler {
 public:
  virtual ~CoreDeviceCommandHandler() = default;
  virtual async::Future<DeviceCommandReply> handle_command(json::Value command) = 0;
};

// Answers the standard parameter commands and refuses every other command with UNIMPLEMENTED
// "Custom core device command is not handled": the handler of devices without commands of
// their own.
class StandardCoreDeviceCommandHandler final : public CoreDeviceCommandHandler {
 public:
  StandardCoreDeviceCommandHandler(std::shared_ptr<core_device_interface::OwnerInterface> owner,
                                   std::shared_ptr<core_device_interface::RealtimeView> view,
                                   std::shared_ptr<core_device_interface::EditControl> edit);

  // Nothing runs until the future is first polled; it is then complete.
  async::Future<DeviceCommandReply> handle_command(json::Value command) override;

 private:
  std::shared_ptr<core_device_interface::OwnerInterface> owner_;
  std::shared_ptr<core_device_interface::RealtimeView> view_;
  std::shared_ptr<core_device_interface::EditControl> edit_;
};

std::shared_ptr<CoreDeviceCommandHandler> create_standard_core_device_command_handler(
    std::shared_ptr<core_device_interface::OwnerInterface> owner,
    std::shared_ptr<core_device_interface::RealtimeView> view,
    std::shared_ptr<core_device_interface::EditControl> edit);

}  // namespace zorv_core_device
