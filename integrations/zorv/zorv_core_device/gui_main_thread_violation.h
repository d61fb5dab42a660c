// Showing main-thread violations of the host's GUI calls to the page: before each
// main-thread GUI operation the diagnostics check the calling thread, and a violation they
// report becomes a backend error on the instance's hub. Any thread (that is what is checked).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zorv_clap_adapter/host_context.h"
#include "zorv_core_device/gui_notification_hub.h"

namespace zorv_core_device {

inline constexpr std::string_view kMainThreadViolationCode = "clap.main_thread_violation";

// The diagnostics' side of the check.
class MainThreadViolationReporter {
 public:
  // The violation message when the calling thread is not the plug-in's main thread (the
  // diagnostics log and report it as they see fit); none otherwise.
  virtual std::optional<std::string> report_main_thread_violation(
      std::string_view api, const zorv_clap_adapter::HostContext& host_context) = 0;

 protected:
  ~MainThreadViolationReporter() = default;
};

// Asks `diagnostics` about the calling thread for the GUI operation `api` ("gui.show"...);
// a violation message is reported on `hub` as a backend error with the code
// "clap.main_thread_violation". Never fails and never stops the operation.
void report_gui_main_thread_violation(MainThreadViolationReporter& diagnostics,
                                      const zorv_clap_adapter::HostContext& host_context,
                                      CoreDeviceGuiNotificationHub& hub, std::string_view api);

}  // namespace zorv_core_device
