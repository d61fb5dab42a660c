/*
 * Turns a plug-in's own description into the C descriptor that a CLAP host reads, plus the AUv2
 * strings and the VST3 and AAX info records where the plug-in has them. Text is first copied into
 * strings owned by one heap record, then the C structs are pointed into that same record. Those
 * pointers hold only while the record stays at its address with its strings unchanged: a short
 * string may keep its characters inside itself, so a moved or copied record would leave them
 * dangling.
 */
#include "zorv_clap_adapter/descriptor.h"

#include <fmt/format.h>

#include "base/fatal.h"

namespace zorv_clap_adapter {
namespace {

constexpr std::string_view kNulInText = "plugin descriptor strings must not contain NUL bytes";

// A C reader stops at the first NUL and would see cut text, so an embedded one is fatal: "ab",
// NUL, "c" reports position 2.
std::string owned_text(std::string_view text) {
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    base::fatal(fmt::format("{}: nul byte found in provided data at position: {}", kNulInText, nul));
  }
  return std::string(text);
}

}  // namespace

std::unique_ptr<DescriptorRecord> build_clap_descriptor(const PluginDescriptor& descriptor) {
  auto record = std::make_unique<DescriptorRecord>();
  DescriptorRecord& r = *record;
  r.source = descriptor;
  r.id = owned_text(descriptor.id);
  r.name = owned_text(descriptor.name);
  r.vendor = owned_text(descriptor.vendor);
  r.url = owned_text(descriptor.url);
  r.manual_url = owned_text(descriptor.manual_url);
  r.support_url = owned_text(descriptor.support_url);
  r.version = owned_text(descriptor.version);
  r.description = owned_text(descriptor.description);

  // One slot more than the features, for the null that ends the list: 3 features give 4 entries.
  r.features.reserve(descriptor.features.size() + 1);
  for (PluginFeature feature : descriptor.features) {
    r.features.push_back(kPluginFeatureTexts.at(static_cast<size_t>(feature)));
  }
  r.features.push_back(nullptr);

  if (descriptor.auv2) {
    const FourCharCode& code = descriptor.auv2->manufacturer_code;
    for (size_t i = 0; i < code.size(); ++i) {
      if (code[i] == '\0') {
        base::fatal(fmt::format("four char code: nul byte found in provided data at position: {}", i));
      }
    }
    // The code is a fixed array without a terminator, so its length is passed along.
    r.auv2_manufacturer_code.emplace(code.data(), code.size());
    r.auv2_manufacturer_name = owned_text(descriptor.auv2->manufacturer_name);
  }

  if (descriptor.vst3) {
    r.vst3_subcategories = owned_text(descriptor.vst3->subcategories);
    r.vst3_component_id = descriptor.vst3->component_id;
    r.has_vst3 = true;
    r.vst3_info.vendor = r.vendor.c_str();
    // Points at the record's copy of the id, not at the caller's descriptor.
    r.vst3_info.component_id =
        reinterpret_cast<const uint8_t(*)[16]>(r.vst3_component_id.data());
    r.vst3_info.features = r.vst3_subcategories->c_str();
  }

  if (descriptor.aax) {
    const AaxInfo& aax = *descriptor.aax;
    r.aax_product_name = owned_text(aax.product_name);
    if (aax.extra_text) r.aax_extra_text = owned_text(*aax.extra_text);
    r.has_aax = true;
    r.aax_info.category_mask = aax.category_mask;
    r.aax_info.manufacturer_id = aax.manufacturer_id;
    r.aax_info.product_id = aax.product_id;
    r.aax_info.extra_text = r.aax_extra_text ? r.aax_extra_text->c_str() : nullptr;
    r.aax_info.reserved0 = 0;
    r.aax_info.extra_text_mask = r.aax_extra_text ? 0xFFFFu : 0u;
    r.aax_info.reserved1 = 0;
    r.aax_info.stem_config_count = aax.stem_config_count;
    r.aax_info.get_stem_config = aax.get_stem_config;
  }

  // Filled last: assigning a string after its c_str() was taken could leave the pointer stale.
  r.clap.clap_version = CLAP_VERSION_INIT;
  r.clap.id = r.id.c_str();
  r.clap.name = r.name.c_str();
  r.clap.vendor = r.vendor.c_str();
  r.clap.url = r.url.c_str();
  r.clap.manual_url = r.manual_url.c_str();
  r.clap.support_url = r.support_url.c_str();
  r.clap.version = r.version.c_str();
  r.clap.description = r.description.c_str();
  r.clap.features = r.features.data();
  return record;
}

}  // namespace zorv_clap_adapter
