// The mouse position that native resize drags follow: the pointer's place on the screen as the
// web-view platform reads it (from the screen's top-left corner, y down), none when it cannot
// be read. GUI thread (where the resize commands run).
#pragma once

#include <memory>

#include "sylk/backend.h"
#include "zorv_qelt_gui/resize_drag.h"

namespace zorv_qelt_gui {

MousePositionSource screen_mouse_position(std::shared_ptr<sylk::Backend> backend);

}  // namespace zorv_qelt_gui
