// Website data managers: WebKit allows one per data folder in a process, so every view that
// keeps its data in the same folder shares one, for as long as any of them lives. Main thread.
#pragma once

#include <filesystem>
#include <optional>

#include "sylk_webkitgtk/src/api.h"

namespace sylk_webkitgtk {

// A new reference to the manager of `folder` (none: WebKit's default folder), made when no
// live view has it; with `non_persistent` a manager of its own that keeps data in memory.
WebKitWebsiteDataManager* acquire_data_manager(const Api& api,
                                               const std::optional<std::filesystem::path>& folder,
                                               bool non_persistent);

}  // namespace sylk_webkitgtk
