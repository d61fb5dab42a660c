// Text from outside the process (a page, a browser, a peer) made fit for one log line: every
// control character (C0 with CR, LF and ESC, DEL, C1) and the Unicode line and paragraph
// separators become visible escapes, so outside text can neither break a line of the log nor
// forge one, nor drive the terminal that shows it. The one place every such line goes
// through. Pure; any thread but the audio thread (it allocates).
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace zorv_log {

// `text` with every such character written as an escape ("\n", "\r", "\t", else
// "\u{hex}"); bytes of a broken UTF-8 sequence are kept as they are. Longer than `max_bytes`
// once escaped, it is cut before the first character or escape that does not fit, and the
// marker " [cut]" is added.
std::string escape_outside_text(std::string_view text,
                                size_t max_bytes = std::numeric_limits<size_t>::max());

}  // namespace zorv_log
