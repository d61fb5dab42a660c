// The built-in pages' HTML, built into the library from pages/ when the build is configured.
#pragma once

#include <string_view>

namespace zorv_core_device::builtin_pages {

// The device inspector: every parameter with a slider or a choice box.
extern const std::string_view k_inspector;

}  // namespace zorv_core_device::builtin_pages
