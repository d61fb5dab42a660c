// Where a web view sits inside its parent window: a frame of whole logical points in the
// parent's own coordinates, and how a requested Rect becomes one. Plain values; any thread.
#pragma once

#include <cstdint>

#include "sylk/rect.h"

namespace sylk {

struct Frame {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// What the host needs to know of the parent window to place a web view in it.
struct ParentGeometry {
  // Device pixels per logical point; anything but a positive normal number counts as 1.
  double scale_factor = 1.0;
  double height = 0.0;  // logical points
  // Whether y grows downwards from the top edge (X11 windows); otherwise the parent measures
  // y upwards from its bottom edge.
  bool flipped = true;
};

// The web view's frame for `rect`, whose y counts from the parent's top edge: physical values
// are divided by the scale factor, every value is rounded half away from zero and clamped
// (positions to the signed 32-bit range, sizes to 0 ... 4294967295, NaN to 0), and for a
// parent that is not flipped y becomes the distance of the view's bottom edge from the
// parent's bottom edge.
Frame frame_in_parent(const Rect& rect, const ParentGeometry& parent);

}  // namespace sylk
