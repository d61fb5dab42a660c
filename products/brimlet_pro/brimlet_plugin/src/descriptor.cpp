#include "brimlet_plugin/descriptor.h"

namespace brimlet_plugin {

using zorv_clap_adapter::AaxInfo;
using zorv_clap_adapter::AaxStemConfig;
using zorv_clap_adapter::Auv2Info;
using zorv_clap_adapter::pack_four_char_code;
using zorv_clap_adapter::PluginDescriptor;
using zorv_clap_adapter::PluginFeature;
using zorv_clap_adapter::Vst3Info;

namespace {

constexpr std::array<PluginFeature, 7> kFeatures = {
    PluginFeature::AudioEffect, PluginFeature::Distortion, PluginFeature::Limiter,
    PluginFeature::Mastering,   PluginFeature::Mixing,     PluginFeature::Mono,
    PluginFeature::Stereo,
};

}  // namespace

constinit const std::array<AaxStemConfig, 2> PLUGIN_0_AAX_STEM_CONFIGS = {{
    {"Mono", CLAP_AAX_STEM_FORMAT_MONO, CLAP_AAX_STEM_FORMAT_MONO, pack_four_char_code("BRPM"), 0},
    {"Stereo", CLAP_AAX_STEM_FORMAT_STEREO, CLAP_AAX_STEM_FORMAT_STEREO,
     pack_four_char_code("BRPS"), 0},
}};

uint32_t CLAP_ABI plugin_0_aax_stem_config_count() {
  return static_cast<uint32_t>(PLUGIN_0_AAX_STEM_CONFIGS.size());
}

const AaxStemConfig* CLAP_ABI plugin_0_aax_get_stem_config(uint32_t index) {
  return index < PLUGIN_0_AAX_STEM_CONFIGS.size() ? &PLUGIN_0_AAX_STEM_CONFIGS[index] : nullptr;
}

constinit const PluginDescriptor BRIMLET_DESCRIPTOR{
    .id = "com.quor-vane.brimlet-pro",
    .name = "Brimlet Pro",
    .vendor = "Quorvane",
    .url = "https://quorvane.com/brimlet-pro",
    .manual_url = "https://quorvane.com/brimlet-pro/manual",
    .support_url = "https://quorvane.com/support",
    .version = "1.0.2",
    .description =
        "A peak clipper for mixing and mastering with graph-based curve control and detailed "
        "metering.",
    .features = kFeatures,
    .auv2 = Auv2Info{.manufacturer_name = "Quorvane",
                     .manufacturer_code = {'Q', 'v', 'r', 'n'},
                     .au_type = {'a', 'u', 'f', 'x'},
                     .au_subtype = {'B', 'r', 'm', 'p'}},
    .vst3 = Vst3Info{.subcategories = "Fx|Dynamics",
                     .component_id = {0x51, 0x56, 0x52, 0x4E, 0x42, 0x52, 0x4D, 0x50, 0x9C, 0x3E,
                                      0x4A, 0x11, 0xB2, 0x57, 0x60, 0xD8}},
    .aax = AaxInfo{.product_name = "Brimlet Pro",
                   .stem_config_count = &plugin_0_aax_stem_config_count,
                   .get_stem_config = &plugin_0_aax_get_stem_config,
                   .extra_text = std::nullopt,
                   .package_version = 0x01000200,
                   .category_mask = 0x42,
                   .manufacturer_id = pack_four_char_code("Qvrn"),
                   .product_id = pack_four_char_code("Brmp"),
                   .has_sidechain = false},
};

}  // namespace brimlet_plugin
