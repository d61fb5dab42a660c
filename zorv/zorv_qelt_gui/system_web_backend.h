// The web-view platform the editor runs on when nobody chooses another (tests give recording
// ones): WebKitGTK inside the host's X11 window. Each call makes a new backend object over the
// one platform of the process. GUI thread.
#pragma once

#include <memory>

#include "sylk/backend.h"

namespace zorv_qelt_gui {

std::shared_ptr<sylk::Backend> system_web_backend();

}  // namespace zorv_qelt_gui
