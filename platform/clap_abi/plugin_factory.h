/* The factory "clap.plugin-factory": lists the bundle's plug-ins and creates instances. */
#pragma once

#include "clap_abi/host.h"
#include "clap_abi/plugin.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_PLUGIN_FACTORY_ID "clap.plugin-factory"

typedef struct clap_plugin_factory {
  /* [thread-safe] */
  uint32_t(CLAP_ABI* get_plugin_count)(const struct clap_plugin_factory* factory);
  /* [thread-safe] */
  const clap_plugin_descriptor_t*(CLAP_ABI* get_plugin_descriptor)(
      const struct clap_plugin_factory* factory, uint32_t index);
  /* [thread-safe] The new plug-in's init follows on the host's main thread. */
  const clap_plugin_t*(CLAP_ABI* create_plugin)(const struct clap_plugin_factory* factory,
                                                const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;

CLAP_ABI_PIN_SIZE(clap_plugin_factory_t, 24);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_t, get_plugin_count, 0);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_t, get_plugin_descriptor, 8);
CLAP_ABI_PIN_OFFSET(clap_plugin_factory_t, create_plugin, 16);

CLAP_EXTERN_C_END
