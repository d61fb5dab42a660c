// Balances the factory's diagnostics retain of one instance: the adapter keeps one alive
// and destroys it with the instance (or with the configuration of an instance that could
// not be built), which releases the instance from the process-wide diagnostics.
#pragma once

#include "quorvane_plugin_diagnostics/client.h"

namespace brimlet_plugin {

class BrimletDiagnosticsGuard {
 public:
  BrimletDiagnosticsGuard() = default;
  ~BrimletDiagnosticsGuard() {
    quorvane_plugin_diagnostics::BRIMLET_DIAGNOSTICS.release_instance();
  }
  BrimletDiagnosticsGuard(const BrimletDiagnosticsGuard&) = delete;
  BrimletDiagnosticsGuard& operator=(const BrimletDiagnosticsGuard&) = delete;
};

}  // namespace brimlet_plugin
