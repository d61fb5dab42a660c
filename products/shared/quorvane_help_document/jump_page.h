// The small page that opens a guide page at a section: browsers drop the fragment of a file
// address handed to them on the command line, so the guide opens this page, which redirects.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "quorvane_help_document/help_section.h"

namespace quorvane_help_document {

// "jump-{language code}-{section}.html"; the language code is the page name without ".html".
std::string jump_page_name(std::string_view page, const HelpSection& section);

// The redirect to "./{page}#{section}", by meta refresh and by script.
std::string jump_page_text(std::string_view page, const HelpSection& section);

}  // namespace quorvane_help_document
