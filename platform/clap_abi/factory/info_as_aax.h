/* What an AAX wrapper needs: the factory "clap.plugin-factory-info-as-aax/1" with the
 * package information and, per plug-in, the AAX ids, category and stem configurations. */
#pragma once

#include "clap_abi/version.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_PLUGIN_FACTORY_INFO_AAX "clap.plugin-factory-info-as-aax/1"

/* Stem format codes of a mono and a stereo stem. */
#define CLAP_AAX_STEM_FORMAT_MONO 0x00000001u
#define CLAP_AAX_STEM_FORMAT_STEREO 0x00010002u

typedef struct clap_aax_stem_config {
  const char* name;
  uint32_t input_stem_format;
  uint32_t output_stem_format;
  uint32_t plugin_type_id; /* four characters, first in the most significant byte */
  uint32_t padding;
} clap_aax_stem_config_t;

/* [thread-safe] */
typedef uint32_t(CLAP_ABI* clap_aax_stem_config_count_fn)(void);
/* [thread-safe] Null for an index that is not below the count. */
typedef const clap_aax_stem_config_t*(CLAP_ABI* clap_aax_get_stem_config_fn)(uint32_t index);

typedef struct clap_plugin_info_as_aax {
  uint32_t category_mask;
  uint32_t manufacturer_id; /* four characters, big-endian */
  uint32_t product_id;
  uint32_t padding;
  const char* extra_text; /* null when there is none */
  uint64_t reserved0;
  uint32_t extra_text_mask; /* 0xFFFF with an extra text, else 0 */
  uint32_t reserved1;
  clap_aax_stem_config_count_fn stem_config_count;
  clap_aax_get_stem_config_fn get_stem_config;
} clap_plugin_info_as_aax_t;

typedef struct clap_plugin_factory_as_aax {
  const char* product_name;
  const char* manufacturer_name;
  uint32_t package_version; /* one byte per version component, major first */
  uint32_t padding;
  /* [thread-safe] */
  const clap_plugin_info_as_aax_t*(CLAP_ABI* get_info)(
      const struct clap_plugin_factory_as_aax* factory, uint32_t index);
  const void* reserved; /* always null */
} clap_plugin_factory_as_aax_t;

CLAP_ABI_PIN_SIZE(clap_aax_stem_config_t, 24);
CLAP_ABI_PIN_OFFSET(clap_aax_stem_config_t, name, 0);
CLAP_ABI_PIN_OFFSET(clap_aax_stem_config_t, input_stem_format, 8);
CLAP_ABI_PIN_OFFSET(clap_aax_stem_config_t, output_stem_format, 12);
CLAP_ABI_PIN_OFFSET(clap_aax_stem_config_t, plugin_type_id, 16);
CLAP_ABI_PIN_OFFSET(clap_aax_stem_config_t, padding, 20);

CLAP_ABI_PIN_SIZE(clap_plugin_info_as_aax_t, 56);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_aax_t, category_mask, 0);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_aax_t, manufacturer_id, 4);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_aax_t, product_id, 8);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_aax_t, extra_text, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_aax_t, reserved0, 24);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_aax_t, extra_text_mask, 32);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_aax_t, reserved1, 36);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_aax_t, stem_config_count, 40);
CLAP_ABI_PIN_OFFSET(clap_plugin_info_as_aax_t, get_stem_config, 48);

CLAP_ABI_PIN_SIZE(clap_plugin_factory_as_aax_t, 40);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_as_aax_t, product_name, 0);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_as_aax_t, manufacturer_name, 8);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_as_aax_t, package_version, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_as_aax_t, get_info, 24);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_as_aax_t, reserved, 32);

CLAP_EXTERN_C_END
