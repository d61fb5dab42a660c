/* "clap.tail": how many samples the plug-in keeps sounding after silent input. */
#pragma once

#include "clap_abi/host.h"
#include "clap_abi/plugin.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_EXT_TAIL "clap.tail"

typedef struct clap_plugin_tail {
  /* [main-thread, audio-thread] INT32_MAX and above mean an infinite tail. */
  uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail {
  /* [audio-thread] */
  void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_tail_t;

CLAP_ABI_PIN_SIZE(clap_plugin_tail_t, 8);
CLAP_ABI_PIN_SIZE(clap_host_tail_t, 8);

CLAP_EXTERN_C_END
