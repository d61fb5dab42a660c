#include "sylk/mouse_buttons.h"

#include <fmt/format.h>

#include <cmath>

#include "sylk/key_event.h"

namespace sylk {
namespace {

uint32_t coordinate(double value) {
  if (!(value > 0)) return 0;  // NaN too
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(value);
}

const char* flag(uint32_t flags, uint32_t bit) { return (flags & bit) != 0 ? "true" : "false"; }

}  // namespace

std::optional<std::string> side_button_script(const MouseButtonEvent& event) {
  if (event.button != 3 && event.button != 4) return std::nullopt;
  const char* name = event.kind == MouseButtonKind::Down ? "mousedown" : "mouseup";
  const uint32_t x = coordinate(event.x);
  const uint32_t y = coordinate(event.y);
  const uint32_t m = event.modifier_flags;
  return fmt::format(
      "(() => {{"
      "const el = document.elementFromPoint({x}, {y});"
      "const ev = new MouseEvent('{name}', {{view: window, button: {button}, buttons: {buttons}, "
      "x: {x}, y: {y}, bubbles: true, detail: {detail}, cancelBubble: false, cancelable: true, "
      "clientX: {x}, clientY: {y}, composed: true, layerX: {x}, layerY: {y}, pageX: {x}, "
      "pageY: {y}, screenX: window.screenX + {x}, screenY: window.screenY + {y}, "
      "ctrlKey: {ctrl}, metaKey: {meta}, shiftKey: {shift}, altKey: {alt}}});"
      "el.dispatchEvent(ev);"
      "if (!ev.defaultPrevented && \"{name}\" === \"mouseup\") {{"
      "if (ev.button === 3) {{ window.history.back(); }}"
      " else if (ev.button === 4) {{ window.history.forward(); }}"
      "}}"
      "}})();",
      fmt::arg("x", x), fmt::arg("y", y), fmt::arg("name", name),
      fmt::arg("button", static_cast<unsigned>(event.button)),
      fmt::arg("buttons", event.pressed_buttons), fmt::arg("detail", event.click_count),
      fmt::arg("ctrl", flag(m, modifier_flag::kControl)),
      fmt::arg("meta", flag(m, modifier_flag::kCommand)),
      fmt::arg("shift", flag(m, modifier_flag::kShift)),
      fmt::arg("alt", flag(m, modifier_flag::kOption)));
}

}  // namespace sylk
