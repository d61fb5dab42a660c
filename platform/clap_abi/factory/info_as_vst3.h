/* What a VST3 wrapper needs beyond the CLAP descriptor: the factory
 * "clap.plugin-factory-info-as-vst3/0" (vendor and, per plug-in, the component id and
 * sub-categories) and the plug-in extension "clap.plugin-info-as-vst3/0". */
#pragma once

#include "clap_abi/plugin.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_PLUGIN_FACTORY_INFO_VST3 "clap.plugin-factory-info-as-vst3/0"
#define CLAP_PLUGIN_AS_VST3 "clap.plugin-info-as-vst3/0"

typedef struct clap_plugin_info_as_vst3 {
  const char* vendor;
  const uint8_t (*component_id)[16];
  const char* features; /* VST3 sub-categories, "Fx|Dynamics" form */
} clap_plugin_info_as_vst3_t;

typedef struct clap_plugin_factory_as_vst3 {
  const char* vendor;
  const char* vendor_url;
  const char* email_contact;
  /* [thread-safe] */
  const clap_plugin_info_as_vst3_t*(CLAP_ABI* get_vst3_info)(
      const struct clap_plugin_factory_as_vst3* factory, uint32_t index);
} clap_plugin_factory_as_vst3_t;

typedef struct clap_plugin_as_vst3 {
  /* [main-thread] */
  uint32_t(CLAP_ABI* get_num_midi_channels)(const clap_plugin_t* plugin, uint32_t note_port);
  /* [main-thread] */
  uint32_t(CLAP_ABI* supported_note_expressions)(const clap_plugin_t* plugin);
} clap_plugin_as_vst3_t;

CLAP_ABI_PIN_SIZE(clap_plugin_info_as_vst3_t, 24);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_vst3_t, vendor, 0);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_vst3_t, component_id, 8);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_vst3_t, features, 16);

CLAP_ABI_PIN_SIZE(clap_plugin_factory_as_vst3_t, 32);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_as_vst3_t, vendor, 0);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_as_vst3_t, vendor_url, 8);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_as_vst3_t, email_contact, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_as_vst3_t, get_vst3_info, 24);

CLAP_ABI_PIN_SIZE(clap_plugin_as_vst3_t, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_as_vst3_t, supported_note_expressions, 8);

CLAP_EXTERN_C_END
