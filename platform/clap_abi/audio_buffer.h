/* One audio port's channels in a process call: 32-bit or 64-bit channel pointers. */
#pragma once

#include "clap_abi/version.h"

CLAP_EXTERN_C_BEGIN

typedef struct clap_audio_buffer {
  float** data32;
  double** data64;
  uint32_t channel_count;
  uint32_t latency;
  uint64_t constant_mask;
} clap_audio_buffer_t;

CLAP_ABI_PIN_SIZE(clap_audio_buffer_t, 32);
CLAP_ABI_PIN_OFFSET(clap_audio_buffer_t, data32, 0);
CLAP_ABI_PIN_OFFSET(clap_audio_buffer_t, data64, 8);
CLAP_ABI_PIN_OFFSET(clap_audio_buffer_t, channel_count, 16);
CLAP_ABI_PIN_OFFSET(clap_audio_buffer_t, latency, 20);
CLAP_ABI_PIN_OFFSET(clap_audio_buffer_t, constant_mask, 24);

CLAP_EXTERN_C_END
