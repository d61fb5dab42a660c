// The editor host's copy in the user's cache folder, which the launcher starts: one file per
// content, named by its content key, in a folder that only this user can reach, written without
// a temporary name and checked byte for byte before each start. Several processes and several
// builds of ours (other versions, other products) share the folder: none removes a file that
// another may be writing or running. Another build's copy goes only when it was not started
// for a week and no editor host runs it (each holds a shared lock on its copy while it runs); a
// temporary file only when its writer no longer runs here and it was not written for ten
// minutes. The launcher's thread (any thread that may wait on the file system).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.h"

namespace sylk_remote {

// Another build's copy that no editor host runs is kept this long after its last start.
inline constexpr std::chrono::hours kUnusedCopyKept{24 * 7};
// A temporary file whose writer no longer runs is kept this long after its last write.
inline constexpr std::chrono::minutes kTemporaryKept{10};

// The folder the editor host is written to: <cache home>/Quorvane/editor-host.
base::Result<std::filesystem::path, std::string> editor_host_folder();

// Writes `image` into `folder` (made when missing) unless the copy of this content is there
// and intact, and removes what other builds and writers left there that may go; answers the
// copy's path. When another process wrote the copy first, its copy is used. Fails when the
// folder is not a private folder of this user or the file cannot be written.
base::Result<std::filesystem::path, std::string> install_editor_host(
    std::span<const uint8_t> image, const std::filesystem::path& folder);

// The copy of `image` in `folder`, installed when needed, opened to be started: checked, its
// modification time renewed (its last start), and holding a shared lock that the editor host
// keeps through the descriptor it inherits. The caller closes `fd`.
struct EditorHostCopy {
  int fd = -1;
  std::filesystem::path path;
};
base::Result<EditorHostCopy, std::string> open_editor_host(std::span<const uint8_t> image,
                                                           const std::filesystem::path& folder);

}  // namespace sylk_remote
