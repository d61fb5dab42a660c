// Keeps the image (the bundle, or the program) that holds this code mapped for the rest of the
// process, for a thread of ours that the host's code still holds when the host unloads us.
// Any thread.
#pragma once

namespace zorv_clap_adapter {

// False when the image could not be found or marked; it may then be unmapped on its last close.
bool keep_image_loaded();

}  // namespace zorv_clap_adapter
