// Starting the editor host from the bytes the plug-in carries, through its copy in the user's
// cache folder (editor_host_copy.h), checked byte for byte before each start. The editor host
// inherits only its socket (as descriptor 3), the copy it runs (descriptor 4, whose shared
// lock it holds while it runs) and the host's environment. Writing, checking, starting, ending
// and reaping all happen on a thread of the launcher's own, which lives until the code is
// unloaded; the launcher itself returns at once. Any thread.
#pragma once

#include <cstdint>
#include <span>

#include "sylk_remote/proxy_backend.h"

namespace sylk_remote {

// Starts editor hosts from `image`; a start fails with one reason when no display is set or
// the image cannot be written, checked or started.
Launcher editor_host_launcher(std::span<const uint8_t> image);

}  // namespace sylk_remote
