// The three page scripts as the build embedded them from scripts/*.js.
#pragma once

#include <string_view>

namespace qelt::page_scripts {

extern const std::string_view k_registry;  // the callback registry
extern const std::string_view k_channel;   // bulk-data fetch and the page's Channel class
extern const std::string_view k_invoke;    // window.invoke

}  // namespace qelt::page_scripts
