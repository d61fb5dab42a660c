#include "vst3_face/clap_as_vst3.h"

#include <new>

#include "vst3_face/host_latency_change.h"
#include "zorv_host_context/plugin_format.h"

namespace vst3_face {

namespace kit = vst3_wrapper_kit;

namespace {

kit::Clap::IHost& host_of(const clap_host_t* host) {
  return *static_cast<kit::Clap::IHost*>(host->host_data);
}

// The kit answers no standard CLAP host extension in this build; the face adds its own.
const void* CLAP_ABI host_get_extension(const clap_host_t*, const char* extension_id) noexcept {
  return face_host_extension(extension_id);
}
void CLAP_ABI host_request_restart(const clap_host_t* host) noexcept {
  host_of(host).request_restart();
}
// A VST3 host calls process whenever the component is processing: nothing to ask for.
void CLAP_ABI host_request_process(const clap_host_t*) noexcept {}
void CLAP_ABI host_request_callback(const clap_host_t* host) noexcept {
  host_of(host).request_callback();
}

}  // namespace

std::unique_ptr<ClapAsVst3> ClapAsVst3::createInstance(const kit::Clap::Library& library,
                                                      uint32_t index, std::string_view category) {
  // The ARA main factory and plug-in compatibility classes are not made by this build.
  if (category != kit::kVstAudioEffectClass || library.plugin(index) == nullptr) return nullptr;
  std::unique_ptr<ClapAsVst3> component(new (std::nothrow) ClapAsVst3(library, index));
  if (component == nullptr) return nullptr;
  // Once per component, on the thread that creates it; the destructor detaches, also when
  // the construction is abandoned from here on.
  component->hook_holder_.assign(&library);
  return component;
}

ClapAsVst3::ClapAsVst3(const kit::Clap::Library& library, uint32_t index)
    : library_(library), index_(index) {
  host_.clap_version = CLAP_VERSION_INIT;
  host_.host_data = static_cast<kit::Clap::IHost*>(this);
  host_.vendor = "";
  host_.url = "";
  host_.version = "";
  host_.get_extension = &host_get_extension;
  host_.request_restart = &host_request_restart;
  host_.request_process = &host_request_process;
  host_.request_callback = &host_request_callback;
}

ClapAsVst3::~ClapAsVst3() {
  terminate();
  hook_holder_.reset();
}

kit::tresult ClapAsVst3::initialize(std::string_view vst3_host_name) {
  if (plugin_ != nullptr) return kit::kResultFalse;
  host_name_ = std::string(vst3_host_name) +
               std::string(zorv_host_context::PluginFormat(zorv_host_context::PluginFormat::Vst3)
                               .wrapper_suffix());
  host_.name = host_name_.c_str();
  const clap_plugin_factory_t* factory = library_.plugin_factory();
  const clap_plugin_t* plugin = factory->create_plugin(factory, &host_, library_.plugin(index_)->id);
  if (plugin == nullptr) return kit::kResultFalse;
  if (!plugin->init(plugin)) {
    plugin->destroy(plugin);
    return kit::kResultFalse;
  }
  plugin_ = plugin;
  latency_ = static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
  if (latency_ != nullptr && latency_->get == nullptr) latency_ = nullptr;
  return kit::kResultOk;
}

kit::tresult ClapAsVst3::terminate() {
  if (plugin_ == nullptr) return kit::kResultOk;
  if (active_) setActive(false);
  const clap_plugin_t* plugin = plugin_;
  plugin_ = nullptr;
  latency_ = nullptr;
  plugin->destroy(plugin);
  return kit::kResultOk;
}

kit::tresult ClapAsVst3::setComponentHandler(kit::IComponentHandler* handler) {
  handler_ = handler;
  return kit::kResultOk;
}

kit::tresult ClapAsVst3::setupProcessing(double sample_rate, int32_t max_samples_per_block) {
  if (active_) return kit::kResultFalse;
  if (!(sample_rate > 0.0) || max_samples_per_block <= 0) return kit::kInvalidArgument;
  sample_rate_ = sample_rate;
  max_frames_ = static_cast<uint32_t>(max_samples_per_block);
  return kit::kResultOk;
}

kit::tresult ClapAsVst3::setActive(bool state) {
  if (plugin_ == nullptr) return kit::kNotInitialized;
  if (state == active_) return kit::kResultOk;
  if (!state) {
    plugin_->deactivate(plugin_);
    active_ = false;  // the cached latency stays
    return kit::kResultOk;
  }
  if (max_frames_ == 0) return kit::kNotInitialized;  // setupProcessing never came
  if (!plugin_->activate(plugin_, sample_rate_, 1, max_frames_)) return kit::kResultFalse;
  active_ = true;
  if (latency_ != nullptr) cached_latency_ = latency_->get(plugin_);
  // A host that asked while inactive got the old latency: now that the new one is known,
  // it is told to read it again, once however often it asked.
  if (missed_latency_request_) {
    missed_latency_request_ = false;
    latency_changed();
  }
  return kit::kResultOk;
}

uint32_t ClapAsVst3::getLatencySamples() {
  if (latency_ == nullptr) return 0;
  if (active_) {
    missed_latency_request_ = false;
    cached_latency_ = latency_->get(plugin_);
    return cached_latency_;
  }
  missed_latency_request_ = true;
  return cached_latency_;
}

void ClapAsVst3::onIdle() {
  if (restart_requested_.exchange(false) && handler_ != nullptr) {
    handler_->restartComponent(kit::kReloadComponent);
  }
  if (callback_requested_.exchange(false) && plugin_ != nullptr) {
    plugin_->on_main_thread(plugin_);
  }
}

void ClapAsVst3::request_restart() { restart_requested_.store(true); }

void ClapAsVst3::request_callback() { callback_requested_.store(true); }

void ClapAsVst3::latency_changed() {
  if (handler_ != nullptr) handler_->restartComponent(kit::kLatencyChanged);
}

bool ClapAsVst3::request_latency_change(uint32_t) { return false; }

// VST3 has no tail notification: hosts read the tail when they need it.
void ClapAsVst3::tail_changed() {}

}  // namespace vst3_face
