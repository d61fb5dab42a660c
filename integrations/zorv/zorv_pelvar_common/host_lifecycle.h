// The host lifecycle an instance's device notifications talk to, adapted to hosts that
// misbehave on some requests. Built on the main thread at instance creation; the adapted
// object is then called from any thread.
#pragma once

#include <atomic>
#include <memory>

#include "zorv_clap_adapter/host_context.h"
#include "zorv_clap_adapter/interface/host.h"

namespace zorv_pelvar_common {

// LUNA asserts when a VST3 plug-in asks it to restart, so under LUNA through the VST3
// wrapper restart and latency requests are held back (they take effect at the next
// reactivation); everything else passes through.
class LunaVst3Lifecycle final : public zorv_clap_adapter::HostLifecycle {
 public:
  explicit LunaVst3Lifecycle(std::shared_ptr<zorv_clap_adapter::HostLifecycle> inner)
      : inner_(std::move(inner)) {}

  void request_restart() override;
  void request_latency_change(uint32_t frames) override;
  void request_process() override;
  void request_callback() override;

 private:
  void suppressed();

  std::shared_ptr<zorv_clap_adapter::HostLifecycle> inner_;
  std::atomic<bool> logged_{false};
};

// `lifecycle` itself, or a LunaVst3Lifecycle around it for LUNA loaded as VST3.
std::shared_ptr<zorv_clap_adapter::HostLifecycle> adapt_host_lifecycle(
    const zorv_clap_adapter::HostContext& context,
    std::shared_ptr<zorv_clap_adapter::HostLifecycle> lifecycle);

}  // namespace zorv_pelvar_common
