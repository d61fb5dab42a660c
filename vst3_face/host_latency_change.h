// The private host extension through which a plug-in offers a latency change to the wrapper
// before it falls back to a restart request. The VST3 face answers it on every wrapped
// instance's CLAP host and always declines: a VST3 host takes a new latency only through a
// restart. Any thread.
#pragma once

#include "clap_abi/zorv_private.h"

namespace vst3_face {

// The one extension record shared by every instance. Its `request` forwards the frames to
// the Clap::IHost that the CLAP host record carries in host_data; a host record without one
// gets false.
const zorv_host_latency_change_t& host_latency_change_extension();

// The extensions the face adds to the kit's CLAP host: the record above for exactly
// ZORV_EXT_HOST_LATENCY_CHANGE, null for every other id.
const void* face_host_extension(const char* extension_id);

}  // namespace vst3_face
