// The product's answer to the page's "execute_device_command": the framework's standard
// parameter commands first, then the Brimlet commands, each of which reads its arguments,
// sends one typed device request and answers with the JSON record of the reply (members
// sorted by name), a bare value or null. Errors are PelvarError values; the page sees
// "[STATUS] message". Futures are polled on the GUI run loop; the device may wake them from
// another thread.
#pragma once

#include <memory>

#include "async/future.h"
#include "core_device_interface/realtime_view.h"
#include "core_device_interface/sync_device.h"
#include "json/value.h"
#include "zorv_core_device/core_device_command_handler.h"

namespace brimlet_plugin::gui {

using zorv_core_device::DeviceCommandReply;

// Runs a Brimlet command (anything that is not a standard command). Arguments are read and
// checked before anything reaches the device; an unknown or missing "type" is refused.
async::Future<DeviceCommandReply> execute_brimlet_custom_command(
    json::Value command, std::shared_ptr<core_device_interface::EditControl> edit);

// Standard command or, when the standard set does not know it, the Brimlet command; nothing
// runs until the first poll.
async::Future<DeviceCommandReply> execute_brimlet_device_command(
    json::Value command, std::shared_ptr<core_device_interface::RealtimeView> view,
    std::shared_ptr<core_device_interface::OwnerInterface> owner,
    std::shared_ptr<core_device_interface::EditControl> edit);

class BrimletDeviceCommandHandler final : public zorv_core_device::CoreDeviceCommandHandler {
 public:
  BrimletDeviceCommandHandler(std::shared_ptr<core_device_interface::RealtimeView> view,
                              std::shared_ptr<core_device_interface::OwnerInterface> owner,
                              std::shared_ptr<core_device_interface::EditControl> edit);

  async::Future<DeviceCommandReply> handle_command(json::Value command) override;

 private:
  const std::shared_ptr<core_device_interface::RealtimeView> view_;
  const std::shared_ptr<core_device_interface::OwnerInterface> owner_;
  const std::shared_ptr<core_device_interface::EditControl> edit_;
};

}  // namespace brimlet_plugin::gui
