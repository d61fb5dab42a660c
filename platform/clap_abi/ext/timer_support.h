/* "clap.timer-support": periodic timers the host runs on its main thread for the plug-in. */
#pragma once

#include "clap_abi/host.h"
#include "clap_abi/plugin.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_EXT_TIMER_SUPPORT "clap.timer-support"

typedef struct clap_plugin_timer_support {
  /* [main-thread] */
  void(CLAP_ABI* on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support {
  /* The host may lengthen a very short period. True on success. [main-thread] */
  bool(CLAP_ABI* register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
  /* [main-thread] */
  bool(CLAP_ABI* unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

CLAP_ABI_PIN_SIZE(clap_plugin_timer_support_t, 8);
CLAP_ABI_PIN_SIZE(clap_host_timer_support_t, 16);
CLAP_ABI_PIN_OFFSET(clap_host_timer_support_t, unregister_timer, 8);

CLAP_EXTERN_C_END
