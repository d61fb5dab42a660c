/* The private extensions between the plug-in and the format wrappers that carry it: the
 * AU host identifier (plug-in side), the AAX side-chain query and the main-thread hook
 * (factory side) and the host-latency-change request (host side). */
#pragma once

#include "clap_abi/host.h"
#include "clap_abi/plugin.h"

CLAP_EXTERN_C_BEGIN

#define ZORV_EXT_AU_HOST_IDENTIFIER "com.quorvane.zorv.au-host-identifier/1"
#define ZORV_FACTORY_AAX_SIDECHAIN "com.quorvane.zorv.aax-sidechain/0"
#define ZORV_FACTORY_PLUGIN_MAIN_THREAD_HOOK "com.quorvane.zorv.plugin-main-thread-hook/0"
#define ZORV_EXT_HOST_LATENCY_CHANGE "com.quorvane.zorv.host-latency-change/0"

/* CoreFoundation's string reference, declared the way CoreFoundation declares it. */
struct __CFString;

typedef struct zorv_plugin_au_host_identifier {
  /* [thread-safe] A null identifier clears the one set before. */
  bool(CLAP_ABI* set)(const clap_plugin_t* plugin, const struct __CFString* identifier);
} zorv_plugin_au_host_identifier_t;

typedef struct zorv_aax_sidechain_factory {
  /* [thread-safe] 1 when the plug-in at this index takes a side-chain input, else 0. */
  uint32_t(CLAP_ABI* get_input_port_index)(const struct zorv_aax_sidechain_factory* factory,
                                           uint32_t index);
} zorv_aax_sidechain_factory_t;

typedef struct zorv_plugin_main_thread_hook {
  /* [main-thread] The wrapper calls it as it creates a wrapped instance, on the thread that
   * is the host's main thread. */
  void(CLAP_ABI* attach)(const struct zorv_plugin_main_thread_hook* hook);
  /* [main-thread] As the wrapper destroys a wrapped instance. */
  void(CLAP_ABI* detach)(const struct zorv_plugin_main_thread_hook* hook);
} zorv_plugin_main_thread_hook_t;

typedef struct zorv_host_latency_change {
  /* [main-thread] False when the host could not take the new latency; the plug-in then asks
   * for a restart. */
  bool(CLAP_ABI* request)(const clap_host_t* host, uint32_t latency_samples);
} zorv_host_latency_change_t;

CLAP_ABI_PIN_SIZE(zorv_plugin_au_host_identifier_t, 8);
CLAP_ABI_PIN_SIZE(zorv_aax_sidechain_factory_t, 8);
CLAP_ABI_PIN_SIZE(zorv_plugin_main_thread_hook_t, 16);
CLAP_ABI_PIN_OFFSET(zorv_plugin_main_thread_hook_t, detach, 8);
CLAP_ABI_PIN_SIZE(zorv_host_latency_change_t, 8);

CLAP_EXTERN_C_END
