// Sets the mouse cursor of one editor's web view from a CSS cursor intent sent by the page.
// The hidden state belongs to the editor's window, not to the process, and a cursor hidden by
// the page is shown again when the editor's cursor state ends. GUI thread only.
#pragma once

#include <memory>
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

class NativeCursorState {
 public:
  explicit NativeCursorState(std::shared_ptr<CursorWindow> window) : window_(std::move(window)) {}
  // Shows the default cursor again when the page left it hidden.
  ~NativeCursorState();
  NativeCursorState(const NativeCursorState&) = delete;
  NativeCursorState& operator=(const NativeCursorState&) = delete;

  // Applies `intent` (matched exactly; unknown intents give the default arrow) and logs the
  // choice with `reason`. A run of "none" hides once; the next other intent shows a cursor.
  NativeCursorChoice native_cursor_for_intent(std::string_view intent, std::string_view reason);
  bool hidden() const { return hidden_; }

 private:
  std::shared_ptr<CursorWindow> window_;
  bool hidden_ = false;
};

}  // namespace zorv_qelt_gui
