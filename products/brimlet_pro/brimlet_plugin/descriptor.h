// Brimlet Pro's self-description: CLAP identity, features and the VST3, AUv2 and AAX
// information for the wrappers. Constant data, any thread.
#pragma once

#include <array>

#include "clap_abi/factory/info_as_aax.h"
#include "zorv_clap_adapter/descriptor.h"

namespace brimlet_plugin {

extern const zorv_clap_adapter::PluginDescriptor BRIMLET_DESCRIPTOR;

// The AAX stem configurations: mono ("BRPM") and stereo ("BRPS").
extern const std::array<zorv_clap_adapter::AaxStemConfig, 2> PLUGIN_0_AAX_STEM_CONFIGS;

uint32_t CLAP_ABI plugin_0_aax_stem_config_count();
// Null from index 2 on.
const zorv_clap_adapter::AaxStemConfig* CLAP_ABI plugin_0_aax_get_stem_config(uint32_t index);

}  // namespace brimlet_plugin
