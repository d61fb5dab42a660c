/* The record of one process call: block length, transport, audio ports and event lists. */
#pragma once

#include "clap_abi/audio_buffer.h"
#include "clap_abi/events.h"

CLAP_EXTERN_C_BEGIN

enum {
  CLAP_PROCESS_ERROR = 0,
  CLAP_PROCESS_CONTINUE = 1,
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,
  CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_process {
  int64_t steady_time; /* -1 when the host has none */
  uint32_t frames_count;
  const clap_event_transport_t* transport; /* null for free-running hosts */
  const clap_audio_buffer_t* audio_inputs;
  clap_audio_buffer_t* audio_outputs;
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const clap_input_events_t* in_events;
  const clap_output_events_t* out_events;
} clap_process_t;

CLAP_ABI_PIN_SIZE(clap_process_t, 64);
CLAP_ABI_PIN_OFFSET(clap_process_t, steady_time, 0);
CLAP_ABI_PIN_OFFSET(clap_process_t, frames_count, 8);
CLAP_ABI_PIN_OFFSET(clap_process_t, transport, 16);
CLAP_ABI_PIN_OFFSET(clap_process_t, audio_inputs, 24);
CLAP_ABI_PIN_OFFSET(clap_process_t, audio_outputs, 32);
CLAP_ABI_PIN_OFFSET(clap_process_t, audio_inputs_count, 40);
CLAP_ABI_PIN_OFFSET(clap_process_t, audio_outputs_count, 44);
CLAP_ABI_PIN_OFFSET(clap_process_t, in_events, 48);
CLAP_ABI_PIN_OFFSET(clap_process_t, out_events, 56);

CLAP_EXTERN_C_END
