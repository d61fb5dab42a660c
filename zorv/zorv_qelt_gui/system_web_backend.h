// The web-view platform the editor runs on when nobody chooses another (tests give recording
// ones): WebKitGTK in an editor host process of its own, its window inside the host's X11
// window. Each call makes a new backend object, which starts its own editor host when it
// needs one: the host's process never loads a GUI toolkit. GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sylk/backend.h"

namespace zorv_qelt_gui {

// Whether an editor can open here at all, as far as can be told at once without waiting for
// anything: a display is set; why not otherwise.
base::Status<std::string> system_web_backend_ready();

// `on_lost` hears when the editor host is gone for good (see sylk_remote::ProxyOptions).
std::shared_ptr<sylk::Backend> system_web_backend(
    std::function<void(std::string_view why)> on_lost = {});

// Ends every editor host this process still runs: the last use of the plug-in is over.
void end_system_web_backends();

}  // namespace zorv_qelt_gui
