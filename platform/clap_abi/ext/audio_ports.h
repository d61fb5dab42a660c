/* "clap.audio-ports": the plug-in's audio ports and the host's rescan. */
#pragma once

#include "clap_abi/host.h"
#include "clap_abi/plugin.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_EXT_AUDIO_PORTS "clap.audio-ports"
#define CLAP_PORT_MONO "mono"
#define CLAP_PORT_STEREO "stereo"

enum {
  CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
  CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
  CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t flags;
  uint32_t channel_count;
  const char* port_type; /* null when unspecified */
  clap_id in_place_pair; /* CLAP_INVALID_ID when none */
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports {
  /* [main-thread] */
  uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
  /* [main-thread] */
  bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                      clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

enum {
  CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
  CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
  CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
  CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
  CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
  CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

typedef struct clap_host_audio_ports {
  /* [main-thread] */
  bool(CLAP_ABI* is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);
  /* [main-thread] A change of the port list only while the plug-in is not active. */
  void(CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;

CLAP_ABI_PIN_SIZE(clap_audio_port_info_t, 288);
CLAP_ABI_PIN_OFFSET(clap_audio_port_info_t, id, 0);
CLAP_ABI_PIN_OFFSET(clap_audio_port_info_t, name, 4);
CLAP_ABI_PIN_OFFSET(clap_audio_port_info_t, flags, 260);
CLAP_ABI_PIN_OFFSET(clap_audio_port_info_t, channel_count, 264);
CLAP_ABI_PIN_OFFSET(clap_audio_port_info_t, port_type, 272);
CLAP_ABI_PIN_OFFSET(clap_audio_port_info_t, in_place_pair, 280);

CLAP_ABI_PIN_SIZE(clap_plugin_audio_ports_t, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_audio_ports_t, get, 8);
CLAP_ABI_PIN_SIZE(clap_host_audio_ports_t, 16);
CLAP_ABI_PIN_OFFSET(clap_host_audio_ports_t, rescan, 8);

CLAP_EXTERN_C_END
