// What the editor host tells the plug-in once, in its first message: whether its web engine
// runs, and the answers the plug-in then gives to the web-view host without asking the editor
// host again. Plain values; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace sylk_remote {

struct EditorHostFacts {
  std::string not_ready;  // empty when the web engine runs, else why it cannot
  base::Result<std::string, std::string> engine_version = base::err(std::string("unknown"));
  std::optional<std::filesystem::path> downloads_folder;
  double scale_factor = 1.0;  // device pixels per logical point
  // Of sylk::css_cursor_names(), those the desktop's cursor theme has.
  std::vector<std::string> cursors;
};

}  // namespace sylk_remote
