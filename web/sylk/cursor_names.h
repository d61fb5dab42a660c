// The CSS cursor names a page may show: the names under which desktop cursor themes keep their
// cursors, and so what a backend's set_cursor takes. Any thread.
#pragma once

#include <span>
#include <string_view>

namespace sylk {

std::span<const std::string_view> css_cursor_names();

}  // namespace sylk
