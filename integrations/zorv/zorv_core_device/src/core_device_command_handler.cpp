#include "zorv_core_device/core_device_command_handler.h"

#include <optional>
#include <utility>

#include "zorv_core_device/standard_commands.h"

namespace zorv_core_device {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

StandardCoreDeviceCommandHandler::StandardCoreDeviceCommandHandler(
    std::shared_ptr<core_device_interface::OwnerInterface> owner,
    std::shared_ptr<core_device_interface::RealtimeView> view,
    std::shared_ptr<core_device_interface::EditControl> edit)
    : owner_(std::move(owner)), view_(std::move(view)), edit_(std::move(edit)) {}

async::Future<DeviceCommandReply> StandardCoreDeviceCommandHandler::handle_command(
    json::Value command) {
  return async::Future<DeviceCommandReply>(
      [owner = owner_, view = view_, edit = edit_,
       command = std::move(command)](async::Context&) -> async::Poll<DeviceCommandReply> {
        auto executed = execute_standard_core_device_command(*owner, *view, *edit, command);
        if (!executed.ok()) return DeviceCommandReply(base::err(std::move(executed).error()));
        std::optional<json::Value> reply = std::move(executed).value();
        if (!reply) {
          return DeviceCommandReply(base::err(
              PelvarError(StatusCode::Unimplemented, "Custom core device command is not handled")));
        }
        return DeviceCommandReply(std::move(*reply));
      });
}

std::shared_ptr<CoreDeviceCommandHandler> create_standard_core_device_command_handler(
    std::shared_ptr<core_device_interface::OwnerInterface> owner,
    std::shared_ptr<core_device_interface::RealtimeView> view,
    std::shared_ptr<core_device_interface::EditControl> edit) {
  return std::make_shared<StandardCoreDeviceCommandHandler>(std::move(owner), std::move(view),
                                                            std::move(edit));
}

}  // namespace zorv_core_device
