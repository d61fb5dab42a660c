#include "zorv_qelt_gui/screen_mouse_position.h"

#include "zorv_qelt_gui/host_units.h"

namespace zorv_qelt_gui {

MousePositionSource screen_mouse_position(std::shared_ptr<sylk::Backend> backend,
                                          std::shared_ptr<const QeltGuiResizeHandle> sizes) {
  return [backend = std::move(backend), sizes = std::move(sizes)]() -> std::optional<ScreenPoint> {
    const std::optional<sylk::PhysicalPosition> pointer = backend->pointer_position();
    if (!pointer) return std::nullopt;
    const double scale = sizes->scale();
    return ScreenPoint{to_logical_units(pointer->x, scale), to_logical_units(pointer->y, scale)};
  };
}

}  // namespace zorv_qelt_gui
