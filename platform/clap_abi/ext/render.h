/* "clap.render": realtime or offline rendering. */
#pragma once

#include "clap_abi/plugin.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_EXT_RENDER "clap.render"

enum {
  CLAP_RENDER_REALTIME = 0,
  CLAP_RENDER_OFFLINE = 1,
};
typedef int32_t clap_plugin_render_mode;

typedef struct clap_plugin_render {
  /* [main-thread] */
  bool(CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);
  /* [main-thread] */
  bool(CLAP_ABI* set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

CLAP_ABI_PIN_SIZE(clap_plugin_render_t, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_render_t, set, 8);

CLAP_EXTERN_C_END
