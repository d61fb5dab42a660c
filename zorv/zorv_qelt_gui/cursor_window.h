// The window whose mouse cursor the page sets: the web view's own window (the engine sets
// the cursor of that window itself, so a cursor set on any outer window would be overridden).
// Whether the cursor is hidden is a fact of this window alone, not of the process. Implemented
// over the web view; tests use a recording double. GUI thread.
#pragma once

#include <string_view>

namespace zorv_qelt_gui {

class CursorWindow {
 public:
  virtual ~CursorWindow() = default;
  // Shows the theme's cursor named `css_name` (the CSS cursor names: "default", "text",
  // "nwse-resize", ...) on the window. False, with nothing changed, when the theme has none.
  virtual bool set_named_cursor(std::string_view css_name) = 0;
  // Hides the cursor over this window only, and shows it again.
  virtual void hide_cursor() = 0;
  virtual void show_cursor() = 0;
  virtual bool cursor_hidden() const = 0;
};

}  // namespace zorv_qelt_gui
