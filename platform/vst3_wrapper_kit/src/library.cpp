#include "vst3_wrapper_kit/library.h"

namespace vst3_wrapper_kit::Clap {

base::Result<std::unique_ptr<Library>, std::string> Library::set_up(
    const clap_plugin_entry_t& entry, const std::string& plugin_path) {
  if (!entry.init(plugin_path.c_str())) {
    return base::err("the CLAP entry refused init for " + plugin_path);
  }
  std::unique_ptr<Library> library(new Library(entry));
  library->plugin_factory_ =
      static_cast<const clap_plugin_factory_t*>(entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (library->plugin_factory_ == nullptr) {
    return base::err(plugin_path + " has no CLAP plug-in factory");
  }
  const void* vst3_info = entry.get_factory(CLAP_PLUGIN_FACTORY_INFO_VST3);
  const void* ara = entry.get_factory(kAraFactoryId);
  const void* hook = entry.get_factory(ZORV_FACTORY_PLUGIN_MAIN_THREAD_HOOK);
  const void* preset_discovery = entry.get_factory(kPresetDiscoveryFactoryId);
  if (vst3_info != library->plugin_factory_) {
    library->vst3_info_factory_ = static_cast<const clap_plugin_factory_as_vst3_t*>(vst3_info);
    library->ara_factory_ = ara;
    library->main_thread_hook_ = static_cast<const zorv_plugin_main_thread_hook_t*>(hook);
    library->preset_discovery_factory_ = preset_discovery;
  }

  const clap_plugin_factory_t* factory = library->plugin_factory_;
  const uint32_t count = factory->get_plugin_count(factory);
  for (uint32_t i = 0; i < count; ++i) {
    const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, i);
    if (descriptor != nullptr && descriptor->id != nullptr) library->plugins_.push_back(descriptor);
  }
  return library;
}

Library::~Library() { entry_.deinit(); }

}  // namespace vst3_wrapper_kit::Clap
