#include "sylk/cursor_names.h"

#include <array>

namespace sylk {

std::span<const std::string_view> css_cursor_names() {
  static constexpr std::array<std::string_view, 34> kNames = {
      "default",    "text",        "vertical-text", "crosshair",  "pointer",    "grab",
      "grabbing",   "context-menu", "zoom-in",      "zoom-out",   "move",       "alias",
      "copy",       "no-drop",     "not-allowed",   "col-resize", "row-resize", "all-scroll",
      "cell",       "help",        "wait",          "progress",   "e-resize",   "w-resize",
      "n-resize",   "s-resize",    "ew-resize",     "ns-resize",  "ne-resize",  "nw-resize",
      "se-resize",  "sw-resize",   "nesw-resize",   "nwse-resize"};
  return kNames;
}

}  // namespace sylk
