// How the factory puts one Brimlet Pro instance together, with the device maker as a seam
// so that tests can hand in a device of their own. Main thread.
#pragma once

#include <functional>
#include <memory>

#include "core_device_interface/notification.h"
#include "core_device_interface/sync_device.h"
#include "quorvane_plugin_diagnostics/diagnostics_instance.h"
#include "zorv_clap_adapter/interface/core.h"

namespace brimlet_plugin {

using DeviceMaker = std::function<std::unique_ptr<core_device_interface::Device>(
    std::shared_ptr<core_device_interface::DeviceNotificationSink>,
    quorvane_plugin_diagnostics::DiagnosticsInstance)>;

// The instance counted by the process-wide diagnostics with the user's crash-reporting
// consent, its diagnostics record, the runtime, the device and the adapter over them; none,
// with an error line, when the adapter refuses the device (the diagnostics count is then
// back where it was).
std::unique_ptr<zorv_clap_adapter::PluginInstance> assemble_instance(
    const zorv_clap_adapter::PluginHost& host, const DeviceMaker& make_device);

}  // namespace brimlet_plugin
