// Escaping of outside text (a URL, an error text) before it is placed into an HTML page or
// into a double-quoted script string of one. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace zorv_qelt_gui {

// & " ' < > as HTML character references; everything else unchanged.
std::string escape_html(std::string_view text);
// For the inside of a double-quoted script string that itself sits inside a <script> element:
// quote, backslash and line breaks escaped; & < > as \x escapes so no "</script>" or
// "<!--" can end the element; U+2028 and U+2029 escaped (line terminators in older engines).
std::string escape_js_string(std::string_view text);

}  // namespace zorv_qelt_gui
