/* The record a CLAP bundle exports as `clap_entry`: the host calls init once per load with
 * the bundle path, asks for factories by id, and calls deinit when it unloads. */
#pragma once

#include "clap_abi/version.h"

CLAP_EXTERN_C_BEGIN

typedef struct clap_plugin_entry {
  clap_version_t clap_version;
  /* [thread-safe] Also nested: hosts and wrappers may call init again before deinit. */
  bool(CLAP_ABI* init)(const char* plugin_path);
  /* [thread-safe] Once per successful init; the last one releases what the first made. */
  void(CLAP_ABI* deinit)(void);
  /* [thread-safe] Only between init and deinit. */
  const void*(CLAP_ABI* get_factory)(const char* factory_id);
} clap_plugin_entry_t;

CLAP_ABI_PIN_SIZE(clap_plugin_entry_t, 40);
CLAP_ABI_PIN_OFFSET(clap_plugin_entry_t, clap_version, 0);
CLAP_ABI_PIN_OFFSET(clap_plugin_entry_t, init, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_entry_t, deinit, 24);
CLAP_ABI_PIN_OFFSET(clap_plugin_entry_t, get_factory, 32);

CLAP_EXTERN_C_END
