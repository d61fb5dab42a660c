/* The plug-in descriptor and the plug-in object whose callbacks a host drives. */
#pragma once

#include "clap_abi/process.h"
#include "clap_abi/version.h"

CLAP_EXTERN_C_BEGIN

typedef struct clap_plugin_descriptor {
  clap_version_t clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  const char* const* features; /* null-terminated list */
} clap_plugin_descriptor_t;

typedef struct clap_plugin {
  const clap_plugin_descriptor_t* desc;
  void* plugin_data;
  /* [main-thread] Once, before anything else but get_extension. */
  bool(CLAP_ABI* init)(const struct clap_plugin* plugin);
  /* [main-thread & !active] */
  void(CLAP_ABI* destroy)(const struct clap_plugin* plugin);
  /* [main-thread & !active] The host may query the latency while it runs. */
  bool(CLAP_ABI* activate)(const struct clap_plugin* plugin, double sample_rate,
                           uint32_t min_frames_count, uint32_t max_frames_count);
  /* [main-thread & active] */
  void(CLAP_ABI* deactivate)(const struct clap_plugin* plugin);
  /* [audio-thread & active & !processing] */
  bool(CLAP_ABI* start_processing)(const struct clap_plugin* plugin);
  /* [audio-thread & active & processing] */
  void(CLAP_ABI* stop_processing)(const struct clap_plugin* plugin);
  /* [audio-thread & active] */
  void(CLAP_ABI* reset)(const struct clap_plugin* plugin);
  /* [audio-thread & active & processing] */
  clap_process_status(CLAP_ABI* process)(const struct clap_plugin* plugin,
                                         const clap_process_t* process);
  /* [thread-safe] Also before init. */
  const void*(CLAP_ABI* get_extension)(const struct clap_plugin* plugin, const char* id);
  /* [main-thread] The host's answer to request_callback. */
  void(CLAP_ABI* on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

CLAP_ABI_PIN_SIZE(clap_plugin_descriptor_t, 88);
CLAP_ABI_PIN_OFFSET(clap_plugin_descriptor_t, clap_version, 0);
CLAP_ABI_PIN_OFFSET(clap_plugin_descriptor_t, id, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_descriptor_t, name, 24);
CLAP_ABI_PIN_OFFSET(clap_plugin_descriptor_t, vendor, 32);
CLAP_ABI_PIN_OFFSET(clap_plugin_descriptor_t, url, 40);
CLAP_ABI_PIN_OFFSET(clap_plugin_descriptor_t, manual_url, 48);
CLAP_ABI_PIN_OFFSET(clap_plugin_descriptor_t, support_url, 56);
CLAP_ABI_PIN_OFFSET(clap_plugin_descriptor_t, version, 64);
CLAP_ABI_PIN_OFFSET(clap_plugin_descriptor_t, description, 72);
CLAP_ABI_PIN_OFFSET(clap_plugin_descriptor_t, features, 80);

CLAP_ABI_PIN_SIZE(clap_plugin_t, 96);
CLAP_ABI_PIN_OFFSET(clap_plugin_t, desc, 0);
CLAP_ABI_PIN_OFFSET(clap_plugin_t, plugin_data, 8);
CLAP_ABI_PIN_OFFSET(clap_plugin_t, init, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_t, destroy, 24);
CLAP_ABI_PIN_OFFSET(clap_plugin_t, activate, 32);
CLAP_ABI_PIN_OFFSET(clap_plugin_t, deactivate, 40);
CLAP_ABI_PIN_OFFSET(clap_plugin_t, start_processing, 48);
CLAP_ABI_PIN_OFFSET(clap_plugin_t, stop_processing, 56);
CLAP_ABI_PIN_OFFSET(clap_plugin_t, reset, 64);
CLAP_ABI_PIN_OFFSET(clap_plugin_t, process, 72);
CLAP_ABI_PIN_OFFSET(clap_plugin_t, get_extension, 80);
CLAP_ABI_PIN_OFFSET(clap_plugin_t, on_main_thread, 88);

CLAP_EXTERN_C_END
