// The adapter's names for what it uses of host detection: each instance's HostContext, its
// plug-in format and the writer of its AU host identifier.
#pragma once

#include "zorv_host_context/context.h"
#include "zorv_host_context/plugin_format.h"

namespace zorv_clap_adapter {

using zorv_host_context::AuHostIdentifierWriter;
using zorv_host_context::HostContext;
using zorv_host_context::PluginFormat;

}  // namespace zorv_clap_adapter
