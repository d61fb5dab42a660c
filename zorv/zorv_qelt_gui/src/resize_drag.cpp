#include "zorv_qelt_gui/resize_drag.h"

namespace zorv_qelt_gui {

bool QeltNativeResizeDrag::begin(uint64_t drag_id, double width, double height) {
  const auto position = mouse_();
  if (!position) return false;
  active_ = Active{drag_id, *position, GuiSize{width, height}};
  return true;
}

void QeltNativeResizeDrag::end(uint64_t drag_id) {
  if (active_ && active_->id == drag_id) active_.reset();
}

GuiSize QeltNativeResizeDrag::resolve_size(std::optional<uint64_t> drag_id, double width,
                                           double height) const {
  if (!drag_id || !active_ || active_->id != *drag_id) return GuiSize{width, height};
  const auto position = mouse_();
  if (!position) return GuiSize{width, height};
  return GuiSize{active_->start_size.width + (position->x - active_->start_mouse.x),
                 active_->start_size.height + (position->y - active_->start_mouse.y)};
}

}  // namespace zorv_qelt_gui
