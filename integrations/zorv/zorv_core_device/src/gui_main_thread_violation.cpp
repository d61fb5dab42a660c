#include "zorv_core_device/gui_main_thread_violation.h"

#include <utility>

namespace zorv_core_device {

void report_gui_main_thread_violation(MainThreadViolationReporter& diagnostics,
                                      const zorv_clap_adapter::HostContext& host_context,
                                      CoreDeviceGuiNotificationHub& hub, std::string_view api) {
  std::optional<std::string> message = diagnostics.report_main_thread_violation(api, host_context);
  if (message) hub.report_backend_error(kMainThreadViolationCode, std::move(*message));
}

}  // namespace zorv_core_device
