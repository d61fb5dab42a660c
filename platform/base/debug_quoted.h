// Text as error and log lines quote it inside a debug form: in double quotes, with quotes,
// backslashes, \n, \r, \t and NUL escaped and other control characters as \u{hex}. Pure;
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace base {

std::string debug_quoted(std::string_view text);

}  // namespace base
