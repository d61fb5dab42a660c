// The C tables of the plug-in extensions that get_extension hands out, one per extension,
// shared by every instance (each callback finds its instance through the plug-in pointer).
#pragma once

#include "clap_abi/ext/audio_ports.h"
#include "clap_abi/ext/configurable_audio_ports.h"
#include "clap_abi/ext/gui.h"
#include "clap_abi/ext/latency.h"
#include "clap_abi/ext/note_ports.h"
#include "clap_abi/ext/params.h"
#include "clap_abi/ext/posix_fd_support.h"
#include "clap_abi/ext/render.h"
#include "clap_abi/ext/state.h"
#include "clap_abi/ext/tail.h"
#include "clap_abi/ext/timer_support.h"
#include "clap_abi/process.h"

namespace zorv_clap_adapter::abi {

extern const clap_plugin_params_t kParamsExtension;
extern const clap_plugin_latency_t kLatencyExtension;
extern const clap_plugin_state_t kStateExtension;
extern const clap_plugin_audio_ports_t kAudioPortsExtension;
extern const clap_plugin_note_ports_t kNotePortsExtension;
extern const clap_plugin_configurable_audio_ports_t kConfigurableAudioPortsExtension;
extern const clap_plugin_render_t kRenderExtension;
extern const clap_plugin_tail_t kTailExtension;
extern const clap_plugin_gui_t kGuiExtension;
extern const clap_plugin_timer_support_t kTimerSupportExtension;
extern const clap_plugin_posix_fd_support_t kPosixFdSupportExtension;

// The plug-in record's process callback.
clap_process_status CLAP_ABI plugin_process(const clap_plugin_t* plugin,
                                            const clap_process_t* process);

}  // namespace zorv_clap_adapter::abi
