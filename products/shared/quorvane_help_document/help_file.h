// One file of an embedded user guide: its path inside the guide and its bytes, both stored in
// the plug-in itself. Immutable; any thread.
#pragma once

#include <string_view>

namespace quorvane_help_document {

struct HelpFile {
  // Relative path with "/" separators, e.g. "assets/help.css".
  std::string_view name;
  std::string_view bytes;
};

}  // namespace quorvane_help_document
