// Writing a file only when its bytes differ, so that opening the guide again touches nothing
// on disk. Blocking file I/O; any thread but the audio thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace quorvane_help_document {

// Leaves the file alone when it already holds exactly `bytes` (compared piece by piece, without
// a copy of the file). Otherwise creates the missing parent folders and replaces the file in
// one step (readers see the old bytes or the new ones, never a part), by a new file renamed
// over the name: a link or FIFO at the name is replaced itself, never written or read through.
// Another read error is returned without writing.
base::Status<std::error_code> write_if_changed(const std::filesystem::path& path,
                                               std::string_view bytes);

}  // namespace quorvane_help_document
