/* The host record a plug-in receives at creation: identity and the host's callbacks. */
#pragma once

#include "clap_abi/version.h"

CLAP_EXTERN_C_BEGIN

typedef struct clap_host {
  clap_version_t clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  /* [thread-safe] */
  const void*(CLAP_ABI* get_extension)(const struct clap_host* host, const char* extension_id);
  /* [thread-safe] Asks for deactivate and activate again. */
  void(CLAP_ABI* request_restart)(const struct clap_host* host);
  /* [thread-safe] Asks for activation and processing. */
  void(CLAP_ABI* request_process)(const struct clap_host* host);
  /* [thread-safe] Asks for a call of on_main_thread. */
  void(CLAP_ABI* request_callback)(const struct clap_host* host);
} clap_host_t;

CLAP_ABI_PIN_SIZE(clap_host_t, 88);
CLAP_ABI_PIN_OFFSET(clap_host_t, clap_version, 0);
CLAP_ABI_PIN_OFFSET(clap_host_t, host_data, 16);
CLAP_ABI_PIN_OFFSET(clap_host_t, name, 24);
CLAP_ABI_PIN_OFFSET(clap_host_t, vendor, 32);
CLAP_ABI_PIN_OFFSET(clap_host_t, url, 40);
CLAP_ABI_PIN_OFFSET(clap_host_t, version, 48);
CLAP_ABI_PIN_OFFSET(clap_host_t, get_extension, 56);
CLAP_ABI_PIN_OFFSET(clap_host_t, request_restart, 64);
CLAP_ABI_PIN_OFFSET(clap_host_t, request_process, 72);
CLAP_ABI_PIN_OFFSET(clap_host_t, request_callback, 80);

CLAP_EXTERN_C_END
