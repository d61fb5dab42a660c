/* What an Audio Unit (v2) wrapper needs: the factory "clap.plugin-factory-info-as-auv2.draft0"
 * with the manufacturer and, per plug-in, the Audio Unit type and subtype codes. */
#pragma once

#include "clap_abi/version.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_PLUGIN_FACTORY_INFO_AUV2 "clap.plugin-factory-info-as-auv2.draft0"

typedef struct clap_plugin_info_as_auv2 {
  char au_type[5]; /* four characters and a NUL */
  char au_subtype[5];
} clap_plugin_info_as_auv2_t;

typedef struct clap_plugin_factory_as_auv2 {
  const char* manufacturer_code; /* four characters */
  const char* manufacturer_name;
  /* [thread-safe] */
  bool(CLAP_ABI* get_auv2_info)(const struct clap_plugin_factory_as_auv2* factory, uint32_t index,
                                clap_plugin_info_as_auv2_t* info);
} clap_plugin_factory_as_auv2_t;

CLAP_ABI_PIN_SIZE(clap_plugin_info_as_auv2_t, 10);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_auv2_t, au_type, 0);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_auv2_t, au_subtype, 5);

CLAP_ABI_PIN_SIZE(clap_plugin_factory_as_auv2_t, 24);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_as_auv2_t, manufacturer_code, 0);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_as_auv2_t, manufacturer_name, 8);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_as_auv2_t, get_auv2_info, 16);

CLAP_EXTERN_C_END
