// Guards for writing per-user files into folders that may be shared, such as a temporary
// folder on a multi-user machine: a folder is only written into when no other user can
// plant or swap files in it. Blocking file-system calls; any thread but the audio thread.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace quorvane_product_data {

// Succeeds when `folder` and each of its ancestors that are not owned by root belong to this
// user and are not writable by others, and every root-owned ancestor is either not writable
// by others or sticky (as /tmp is). Otherwise gives a text that says which folder and why.
base::Status<std::string> check_folder_is_ours(const std::filesystem::path& folder);

}  // namespace quorvane_product_data
