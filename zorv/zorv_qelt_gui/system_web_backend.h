// The web-view platform the editor runs on when nobody chooses another (tests give recording
// ones): WebKitGTK in an editor host process of its own, its window inside the host's X11
// window. Each call makes a new backend object, which starts its own editor host when it
// needs one: the host's process never loads a GUI toolkit. GUI thread.
#pragma once

#include <memory>

#include "sylk/backend.h"

namespace zorv_qelt_gui {

std::shared_ptr<sylk::Backend> system_web_backend();

}  // namespace zorv_qelt_gui
