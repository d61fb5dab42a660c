// The fonts a page loads, given to the toolkit as well: the lists GTK draws for the page (a
// select's popup) are drawn by this process with fontconfig's fonts, not the page's, and on a
// desktop without fonts for a language they would show its names as empty boxes. Main thread.
#pragma once

#include <cstdint>
#include <span>

#include "sylk/scheme_task.h"
#include "sylk_webkitgtk/src/api.h"

namespace sylk_webkitgtk {

// Whether an answer to the page carries a font ("font/..." content).
bool is_font_response(const sylk::SchemeResponse& response);

// Adds a font file's bytes (TrueType, OpenType, WOFF or WOFF2) to fontconfig for this process
// and has the toolkit's font map look again: unpacked on a worker of GLib's (tens of
// milliseconds for a large face, which the main thread, busy with the views' input, is spared),
// then added on the main context. The same bytes offered again add nothing.
void add_toolkit_font(const Api& api, std::span<const uint8_t> bytes);

}  // namespace sylk_webkitgtk
