/* "clap.latency": the plug-in's latency in samples and the host's change notification. */
#pragma once

#include "clap_abi/host.h"
#include "clap_abi/plugin.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_EXT_LATENCY "clap.latency"

typedef struct clap_plugin_latency {
  /* [main-thread & (being-activated | active)] */
  uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency {
  /* [main-thread & being-activated] Only from inside activate; an active plug-in asks for a
   * restart instead. */
  void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_latency_t;

CLAP_ABI_PIN_SIZE(clap_plugin_latency_t, 8);
CLAP_ABI_PIN_SIZE(clap_host_latency_t, 8);

CLAP_EXTERN_C_END
