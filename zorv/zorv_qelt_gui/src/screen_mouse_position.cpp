#include "zorv_qelt_gui/screen_mouse_position.h"

namespace zorv_qelt_gui {

MousePositionSource screen_mouse_position(std::shared_ptr<sylk::Backend> backend) {
  return [backend = std::move(backend)]() -> std::optional<ScreenPoint> {
    const std::optional<sylk::LogicalPosition> pointer = backend->pointer_position();
    if (!pointer) return std::nullopt;
    return ScreenPoint{pointer->x, pointer->y};
  };
}

}  // namespace zorv_qelt_gui
