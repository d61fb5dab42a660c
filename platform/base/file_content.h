// Whether an open file holds given bytes, compared a piece at a time through a fixed buffer, so
// that checking a file of megabytes (a copy of a program, a guide's fonts) holds no copy of it.
// Any thread.
#pragma once

#include <string_view>
#include <system_error>

#include "base/result.h"

namespace base {

// Whether the file open as `fd` holds exactly `bytes` from its start to its end (read with
// pread, so the descriptor's position is left alone); the read's error when one fails.
Result<bool, std::error_code> file_holds_exactly(int fd, std::string_view bytes);

}  // namespace base
