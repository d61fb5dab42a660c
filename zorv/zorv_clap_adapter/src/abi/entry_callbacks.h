// The constant extension tables that every instance answers from get_extension.
#pragma once

#include "clap_abi/factory/info_as_vst3.h"
#include "clap_abi/zorv_private.h"

namespace zorv_clap_adapter::abi {

// "clap.plugin-info-as-vst3/0": one MIDI channel, no note expressions.
extern const clap_plugin_as_vst3_t kPluginAsVst3;
// "com.quorvane.zorv.au-host-identifier/1", answered even before init.
extern const zorv_plugin_au_host_identifier_t kAuHostIdentifier;

}  // namespace zorv_clap_adapter::abi
