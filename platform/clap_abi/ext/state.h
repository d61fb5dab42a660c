/* "clap.state": saving and loading the plug-in's state through host streams. */
#pragma once

#include "clap_abi/host.h"
#include "clap_abi/plugin.h"
#include "clap_abi/stream.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_EXT_STATE "clap.state"

typedef struct clap_plugin_state {
  /* [main-thread] */
  bool(CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
  /* [main-thread] */
  bool(CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state {
  /* [main-thread] */
  void(CLAP_ABI* mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

CLAP_ABI_PIN_SIZE(clap_plugin_state_t, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_state_t, load, 8);
CLAP_ABI_PIN_SIZE(clap_host_state_t, 8);

CLAP_EXTERN_C_END
