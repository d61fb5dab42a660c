// The wrapper kit's interface through which a wrapped CLAP plug-in reaches its VST3 host.
// The kit's CLAP host record carries it in host_data and forwards the plug-in's requests to
// it. Each operation says on which thread it may be called.
#pragma once

#include <cstdint>

namespace vst3_wrapper_kit::Clap {

class IHost {
 public:
  virtual ~IHost() = default;

  // [any-thread] The plug-in asks to be deactivated and activated again.
  virtual void request_restart() = 0;
  // [any-thread] The plug-in asks for a call of its on_main_thread on the main thread.
  virtual void request_callback() = 0;
  // [main-thread] Tells the VST3 host that the plug-in's latency changed.
  virtual void latency_changed() = 0;
  // [any-thread] The plug-in offers a new latency in frames; true when the host takes it
  // without a restart.
  virtual bool request_latency_change(uint32_t frames) = 0;
  // [any-thread] The plug-in's tail length changed.
  virtual void tail_changed() = 0;
};

}  // namespace vst3_wrapper_kit::Clap
