// Opening a folder, a file or a web address with the desktop's default application, the way a
// user would from the file manager. Any thread but the audio thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "process_launch/program_launcher.h"

namespace process_launch {

// The freedesktop.org opener, which hands the target to the user's chosen application.
inline constexpr std::string_view kDefaultHandlerProgram = "/usr/bin/xdg-open";

// Launches the default handler with `target` as its only argument; the launch error otherwise.
base::Status<std::string> open_with_default_handler(ProgramLauncher& launcher,
                                                    const std::string& target);

}  // namespace process_launch
