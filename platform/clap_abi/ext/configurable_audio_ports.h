/* "clap.configurable-audio-ports/1": the host asks for other channel counts per port. */
#pragma once

#include "clap_abi/plugin.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_EXT_CONFIGURABLE_AUDIO_PORTS "clap.configurable-audio-ports/1"
/* The id of the draft that hosts of the 1.1 series still ask for; same table. */
#define CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT "clap.configurable-audio-ports.draft1"

typedef struct clap_audio_port_configuration_request {
  bool is_input;
  uint32_t port_index;
  uint32_t channel_count;
  const char* port_type;
  const void* port_details;
} clap_audio_port_configuration_request_t;

typedef struct clap_plugin_configurable_audio_ports {
  /* [main-thread & !active] */
  bool(CLAP_ABI* can_apply_configuration)(
      const clap_plugin_t* plugin, const clap_audio_port_configuration_request_t* requests,
      uint32_t request_count);
  /* [main-thread & !active] */
  bool(CLAP_ABI* apply_configuration)(const clap_plugin_t* plugin,
                                      const clap_audio_port_configuration_request_t* requests,
                                      uint32_t request_count);
} clap_plugin_configurable_audio_ports_t;

CLAP_ABI_PIN_SIZE(clap_audio_port_configuration_request_t, 32);
CLAP_ABI_PIN_OFFSET(clap_audio_port_configuration_request_t, is_input, 0);
CLAP_ABI_PIN_OFFSET(clap_audio_port_configuration_request_t, port_index, 4);
CLAP_ABI_PIN_OFFSET(clap_audio_port_configuration_request_t, channel_count, 8);
CLAP_ABI_PIN_OFFSET(clap_audio_port_configuration_request_t, port_type, 16);
CLAP_ABI_PIN_OFFSET(clap_audio_port_configuration_request_t, port_details, 24);

CLAP_ABI_PIN_SIZE(clap_plugin_configurable_audio_ports_t, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_configurable_audio_ports_t, apply_configuration, 8);

CLAP_EXTERN_C_END
