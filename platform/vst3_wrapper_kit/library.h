// The wrapper kit's view of the loaded CLAP entry: set up once per process when the kit
// loads the entry, then shared read-only by every wrapped instance. Set-up and destruction
// on the host's main thread; the accessors on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "clap_abi/entry.h"
#include "clap_abi/factory/info_as_vst3.h"
#include "clap_abi/plugin_factory.h"
#include "clap_abi/zorv_private.h"

namespace vst3_wrapper_kit::Clap {

// Factories the kit asks for besides the plug-in factory and the VST3 information.
inline constexpr const char* kAraFactoryId = "org.ara-audio.ara.factory/2";
inline constexpr const char* kPresetDiscoveryFactoryId = "clap.preset-discovery-factory/2";

class Library {
 public:
  // Runs the entry's init with `plugin_path`, then asks it for its factories in this order:
  // plug-in factory, VST3 information, ARA, main-thread hook, preset discovery. An entry
  // that answers the VST3 information query with its plug-in factory answers every id that
  // way, so none of the later factories is kept. Fails when init fails or when the entry
  // has no plug-in factory (the entry is then deinitialised again).
  static base::Result<std::unique_ptr<Library>, std::string> set_up(
      const clap_plugin_entry_t& entry, const std::string& plugin_path);
  // Deinitialises the entry.
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const clap_plugin_entry_t& entry() const { return entry_; }
  const clap_plugin_factory_t* plugin_factory() const { return plugin_factory_; }
  // The secondary factories; each may be absent.
  const clap_plugin_factory_as_vst3_t* vst3_info_factory() const { return vst3_info_factory_; }
  const void* ara_factory() const { return ara_factory_; }
  const zorv_plugin_main_thread_hook_t* main_thread_hook() const { return main_thread_hook_; }
  const void* preset_discovery_factory() const { return preset_discovery_factory_; }

  // The plug-ins the plug-in factory listed at set-up.
  uint32_t plugin_count() const { return static_cast<uint32_t>(plugins_.size()); }
  const clap_plugin_descriptor_t* plugin(uint32_t index) const {
    return index < plugins_.size() ? plugins_[index] : nullptr;
  }

 private:
  explicit Library(const clap_plugin_entry_t& entry) : entry_(entry) {}

  const clap_plugin_entry_t& entry_;
  const clap_plugin_factory_t* plugin_factory_ = nullptr;
  const clap_plugin_factory_as_vst3_t* vst3_info_factory_ = nullptr;
  const void* ara_factory_ = nullptr;
  const zorv_plugin_main_thread_hook_t* main_thread_hook_ = nullptr;
  const void* preset_discovery_factory_ = nullptr;
  std::vector<const clap_plugin_descriptor_t*> plugins_;
};

}  // namespace vst3_wrapper_kit::Clap
