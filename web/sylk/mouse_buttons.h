// The side mouse buttons (back and forward, AppKit's buttons 3 and 4), which the web engine
// does not hand to the page: the host gives the page the DOM mouse event itself, and on
// release, unless the page cancels it, steps the page's history back or forward. Plain values
// and a pure function; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sylk {

enum class MouseButtonKind : uint8_t { Down, Up };

struct MouseButtonEvent {
  MouseButtonKind kind = MouseButtonKind::Down;
  uint8_t button = 0;  // AppKit's number: 0 left, 1 right, 2 middle, 3 back, 4 forward
  double x = 0.0;      // in the web view, logical points from its top-left corner
  double y = 0.0;
  uint32_t pressed_buttons = 0;  // AppKit's mask of the buttons held (bit n for button n)
  int64_t click_count = 0;
  uint32_t modifier_flags = 0;  // AppKit's bits (key_event.h)
};

// The script that plays a side button's event in the page, or none for the other buttons,
// which the web engine handles itself. Coordinates are clamped to 0 ... 4294967295 and cut to
// whole numbers.
std::optional<std::string> side_button_script(const MouseButtonEvent& event);

}  // namespace sylk
