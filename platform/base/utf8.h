// Checking and decoding UTF-8 text that arrives from outside (host strings, page messages,
// file names). Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// The decoder's complaint about the first bad sequence, or none for valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);
// Invalid sequences become U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace base
