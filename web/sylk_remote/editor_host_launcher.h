// Starting the editor host from the bytes the plug-in carries: they are written once per
// content into a per-user folder of ours below the cache home (mode 0700, owned by the user,
// no symbolic link), named by their content key, and checked byte for byte against the
// carried ones before each start; older copies are removed when a new one is written. The
// editor host inherits only its socket (as descriptor 3) and the host's environment. Writing,
// checking, starting, ending and reaping all happen on a thread of the launcher's own, which
// lives until the code is unloaded; the launcher itself returns at once. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.h"
#include "sylk_remote/proxy_backend.h"

namespace sylk_remote {

// The folder the editor host is written to: <cache home>/Quorvane/editor-host.
base::Result<std::filesystem::path, std::string> editor_host_folder();

// Writes `image` into `folder` (made when missing) unless the copy of this content is there
// and intact; answers the copy's path. Fails when the folder is not a private folder of this
// user or the file cannot be written.
base::Result<std::filesystem::path, std::string> install_editor_host(
    std::span<const uint8_t> image, const std::filesystem::path& folder);

// Starts editor hosts from `image`; a start fails with one reason when no display is set or
// the image cannot be written, checked or started.
Launcher editor_host_launcher(std::span<const uint8_t> image);

}  // namespace sylk_remote
