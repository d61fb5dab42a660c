// Sets the mouse cursor of an editor's web view from a CSS cursor intent sent by the page.
// The hidden state belongs to the web view's window, not to the process; a cursor the page
// hid comes back when the web view goes. GUI thread only.
#pragma once

#include <string>
#include <string_view>

#include "zorv_qelt_gui/cursor_window.h"

namespace zorv_qelt_gui {

enum class CursorFidelity { Exact, GoodSemanticFallback, VisualFallback, ArrowFallback };
// "exact", "good-semantic-fallback", "visual-fallback", "arrow-fallback".
std::string_view to_string(CursorFidelity fidelity);

// What an intent became: the native cursor's name ("hidden" for "none") and how well it fits.
struct NativeCursorChoice {
  std::string native;
  CursorFidelity fidelity;
};

// Applies `intent` to `window` (matched exactly; unknown intents give the default arrow) and
// logs the choice with `reason`. A run of "none" hides once; the next other intent shows the
// cursor again before it sets its own.
NativeCursorChoice native_cursor_for_intent(CursorWindow& window, std::string_view intent,
                                            std::string_view reason);

}  // namespace zorv_qelt_gui
