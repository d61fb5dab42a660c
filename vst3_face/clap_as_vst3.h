// One VST3 component around one CLAP plug-in instance of the loaded library, as the wrapper
// kit makes it, with the face's additions: every component attaches the plug-in's main-thread
// hook for its lifetime, declines the plug-in's latency-change offers (so the plug-in asks for
// a restart instead), and keeps the plug-in's latency in a cache so that a latency query made
// while inactive is answered and then reported as a change after the next activation.
// The VST3 calls are made on the host's main thread; the Clap::IHost operations say theirs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "clap_abi/clap_abi.h"
#include "vst3_face/main_thread_hook_holder.h"
#include "vst3_wrapper_kit/clap_host.h"
#include "vst3_wrapper_kit/component_handler.h"
#include "vst3_wrapper_kit/library.h"

namespace vst3_face {

class ClapAsVst3 final : public vst3_wrapper_kit::Clap::IHost {
 public:
  // The plug-in factory's createInstance: for the "Audio Module Class" category a component
  // over the library's plug-in `index`, which attaches the library's main-thread hook; null
  // for an index the library does not list and for every other category (which never touch
  // the hook). The library must outlive the component.
  static std::unique_ptr<ClapAsVst3> createInstance(const vst3_wrapper_kit::Clap::Library& library,
                                                    uint32_t index, std::string_view category);
  // Terminates the plug-in if that is still due, then detaches the main-thread hook.
  ~ClapAsVst3() override;
  ClapAsVst3(const ClapAsVst3&) = delete;
  ClapAsVst3& operator=(const ClapAsVst3&) = delete;

  // IPluginBase: creates and initialises the CLAP plug-in with a host record named after the
  // VST3 host, with the VST3 wrapper's suffix by which the plug-in knows its format;
  // kResultFalse when the plug-in refuses or initialize already ran.
  vst3_wrapper_kit::tresult initialize(std::string_view vst3_host_name);
  // Deactivates and destroys the plug-in.
  vst3_wrapper_kit::tresult terminate();
  // IEditController: the host's handler for restart requests; may be null.
  vst3_wrapper_kit::tresult setComponentHandler(vst3_wrapper_kit::IComponentHandler* handler);
  // IAudioProcessor: the rate and largest block of the next activations; inactive only.
  vst3_wrapper_kit::tresult setupProcessing(double sample_rate, int32_t max_samples_per_block);
  // IComponent: activates or deactivates the plug-in. An activation reads the plug-in's
  // latency into the cache and reports a latency change when a query came in while the
  // component was inactive.
  vst3_wrapper_kit::tresult setActive(bool state);
  // IAudioProcessor: 0 without a CLAP latency extension; while active the plug-in's latency
  // (cached); while inactive the cached latency, noting that the host missed a change.
  uint32_t getLatencySamples();
  // The kit's main-thread timer tick: carries out restart and callback requests that the
  // plug-in made since the last tick.
  void onIdle();

  // Clap::IHost.
  void request_restart() override;
  void request_callback() override;
  // restartComponent(kLatencyChanged) when the host gave a component handler.
  void latency_changed() override;
  // Declines every offer, whatever the latency: the plug-in then asks for a restart.
  bool request_latency_change(uint32_t frames) override;
  void tail_changed() override;

  // The wrapped plug-in once initialised, else null.
  const clap_plugin_t* plugin() const { return plugin_; }

 private:
  ClapAsVst3(const vst3_wrapper_kit::Clap::Library& library, uint32_t index);

  const vst3_wrapper_kit::Clap::Library& library_;
  const uint32_t index_;
  MainThreadHookHolder hook_holder_;

  std::string host_name_;
  clap_host_t host_{};
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_latency_t* latency_ = nullptr;
  vst3_wrapper_kit::IComponentHandler* handler_ = nullptr;
  double sample_rate_ = 0.0;
  uint32_t max_frames_ = 0;
  bool active_ = false;

  uint32_t cached_latency_ = 0;
  bool missed_latency_request_ = false;

  std::atomic<bool> restart_requested_{false};
  std::atomic<bool> callback_requested_{false};
};

}  // namespace vst3_face
