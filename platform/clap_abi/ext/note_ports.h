/* "clap.note-ports": the plug-in's note ports and dialects, and the host's rescan. */
#pragma once

#include "clap_abi/host.h"
#include "clap_abi/plugin.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_EXT_NOTE_PORTS "clap.note-ports"

enum clap_note_dialect {
  CLAP_NOTE_DIALECT_CLAP = 1 << 0,
  CLAP_NOTE_DIALECT_MIDI = 1 << 1,
  CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
  CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

typedef struct clap_note_port_info {
  clap_id id;
  uint32_t supported_dialects;
  uint32_t preferred_dialect;
  char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports {
  /* [main-thread] */
  uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
  /* [main-thread] */
  bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                      clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

enum {
  CLAP_NOTE_PORTS_RESCAN_ALL = 1 << 0,
  CLAP_NOTE_PORTS_RESCAN_NAMES = 1 << 1,
};

typedef struct clap_host_note_ports {
  /* [main-thread] */
  uint32_t(CLAP_ABI* supported_dialects)(const clap_host_t* host);
  /* [main-thread] */
  void(CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_note_ports_t;

CLAP_ABI_PIN_SIZE(clap_note_port_info_t, 268);
CLAP_ABI_PIN_OFFSET(clap_note_port_info_t, id, 0);
CLAP_ABI_PIN_OFFSET(clap_note_port_info_t, supported_dialects, 4);
CLAP_ABI_PIN_OFFSET(clap_note_port_info_t, preferred_dialect, 8);
CLAP_ABI_PIN_OFFSET(clap_note_port_info_t, name, 12);

CLAP_ABI_PIN_SIZE(clap_plugin_note_ports_t, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_note_ports_t, get, 8);
CLAP_ABI_PIN_SIZE(clap_host_note_ports_t, 16);
CLAP_ABI_PIN_OFFSET(clap_host_note_ports_t, rescan, 8);

CLAP_EXTERN_C_END
