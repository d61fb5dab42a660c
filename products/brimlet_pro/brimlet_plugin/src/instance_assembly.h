// How the factory puts one Brimlet Pro instance together, with the device maker as a seam
// so that tests can hand in a device of their own. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "core_device_interface/notification.h"
#include "core_device_interface/sync_device.h"
#include "zorv_clap_adapter/interface/core.h"

namespace brimlet_plugin {

using DeviceMaker = std::function<std::unique_ptr<core_device_interface::Device>(
    std::shared_ptr<core_device_interface::DeviceNotificationSink>)>;

// The runtime, the device and the adapter over them; none, with an error line, when the
// adapter refuses the device.
std::unique_ptr<zorv_clap_adapter::PluginInstance> assemble_instance(
    const zorv_clap_adapter::PluginHost& host, const DeviceMaker& make_device);

}  // namespace brimlet_plugin
