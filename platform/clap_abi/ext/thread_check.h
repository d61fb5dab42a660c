/* "clap.thread-check": the host says which of its threads is the main thread and which
 * are audio threads. Host side only. */
#pragma once

#include "clap_abi/host.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_EXT_THREAD_CHECK "clap.thread-check"

typedef struct clap_host_thread_check {
  /* True on the host's main thread. [thread-safe] */
  bool(CLAP_ABI* is_main_thread)(const clap_host_t* host);
  /* True on one of the host's audio threads. [thread-safe] */
  bool(CLAP_ABI* is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;

CLAP_ABI_PIN_SIZE(clap_host_thread_check_t, 16);
CLAP_ABI_PIN_OFFSET(clap_host_thread_check_t, is_audio_thread, 8);

CLAP_EXTERN_C_END
