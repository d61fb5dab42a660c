// The user guide's pages are made at build time from one page template and one text table per
// language, so that the guide's structure is written once and the languages cannot drift apart:
// a table that lacks a text the template asks for, or holds one it never uses, stops the build.
//
// A text table is UTF-8 text, one entry a line: "key = text", the text running to the line's
// end (HTML that may carry inline markup such as links). Blank lines and lines starting with
// "#" are left out. The template is the page itself with placeholders:
//   {{key}}            the text of that key in the page's table;
//   {{lang}}           the page's language code (the table's file name without ".txt");
//   {{current <code>}} ` aria-current="page"` on the page of that language, nothing on others.
// Pure functions; any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace guide_pages {

struct GuideError {
  std::string message;
};

// Key to text, in key order.
using TextTable = std::map<std::string, std::string, std::less<>>;

// Reads a table; `source` names it in error messages ("de.txt:12: ...").
base::Result<TextTable, GuideError> parse_text_table(std::string_view content,
                                                     std::string_view source);

// The text keys the template asks for, each once, in the order of first use.
base::Result<std::vector<std::string>, GuideError> template_keys(std::string_view page_template);

// The page of one language. Fails when the table lacks a key the template asks for or holds one
// the template does not use; `source` names the table in the message.
base::Result<std::string, GuideError> fill_page(std::string_view page_template,
                                                const TextTable& texts, std::string_view language,
                                                std::string_view source);

}  // namespace guide_pages
