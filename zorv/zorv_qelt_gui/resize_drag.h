// A resize drag of the editor's corner that follows the mouse natively: while a drag is
// active, the size is the size at its start plus how far the mouse has moved on the screen,
// so the window keeps up with the pointer even when the page's own events lag or stop at the
// page's edge. GUI thread only; no lock (one command runs at a time).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace zorv_qelt_gui {

struct ScreenPoint {
  double x = 0;
  double y = 0;
};

// Reads the mouse position in screen coordinates (origin top-left, y down); none when it
// cannot be read.
using MousePositionSource = std::function<std::optional<ScreenPoint>()>;

struct GuiSize {
  double width = 0;
  double height = 0;
};

class QeltNativeResizeDrag {
 public:
  explicit QeltNativeResizeDrag(MousePositionSource mouse) : mouse_(std::move(mouse)) {}

  // Starts drag `drag_id` from the current mouse position and the page's size, replacing any
  // active drag. False (state unchanged) when the mouse position cannot be read.
  bool begin(uint64_t drag_id, double width, double height);
  // Ends the active drag when its id is `drag_id`; otherwise nothing changes.
  void end(uint64_t drag_id);
  // The size to apply: the mouse-following size for the active drag's id, else the page's
  // size (also when the mouse cannot be read). Neither clamped nor rounded.
  GuiSize resolve_size(std::optional<uint64_t> drag_id, double width, double height) const;

 private:
  struct Active {
    uint64_t id;
    ScreenPoint start_mouse;
    GuiSize start_size;
  };
  MousePositionSource mouse_;
  std::optional<Active> active_;
};

}  // namespace zorv_qelt_gui
