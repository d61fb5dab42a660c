// The mouse position that native resize drags follow: the pointer's place on the screen as the
// web-view platform reads it (from the screen's top-left corner, y down), in the editor's
// logical units under the host's scale, so that the editor's corner keeps up with the pointer
// on a scaled screen too. None when it cannot be read. GUI thread (where the resize commands
// run).
#pragma once

#include <memory>

#include "sylk/backend.h"
#include "zorv_qelt_gui/resize_drag.h"
#include "zorv_qelt_gui/resize_handle.h"

namespace zorv_qelt_gui {

// `sizes` gives the host's scale at each reading.
MousePositionSource screen_mouse_position(std::shared_ptr<sylk::Backend> backend,
                                          std::shared_ptr<const QeltGuiResizeHandle> sizes);

}  // namespace zorv_qelt_gui
