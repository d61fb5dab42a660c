#include "zorv_qelt_gui/native_cursor.h"

#include "sylk/cursor_names.h"
#include "zorv_log/log.h"

namespace zorv_qelt_gui {

namespace {

constexpr const char* kLogTarget = "zorv_qelt_gui::commands::cursor";
constexpr std::string_view kDefaultCursor = "default";

// The intents the page may send: "arrow", and the CSS cursor names under which the desktop
// cursor themes keep their cursors, each looked up under its own name. Any other text (the CSS
// names "default" and "auto" too) is unknown and gives the arrow, which themes call "default".
std::string_view theme_name(std::string_view intent) {
  if (intent == "arrow") return kDefaultCursor;
  if (intent == kDefaultCursor) return {};
  for (std::string_view known : sylk::css_cursor_names()) {
    if (known == intent) return intent;
  }
  return {};
}

}  // namespace

std::string_view to_string(CursorFidelity fidelity) {
  switch (fidelity) {
    case CursorFidelity::Exact: return "exact";
    case CursorFidelity::GoodSemanticFallback: return "good-semantic-fallback";
    case CursorFidelity::VisualFallback: return "visual-fallback";
    case CursorFidelity::ArrowFallback: return "arrow-fallback";
  }
  return "arrow-fallback";
}

NativeCursorChoice native_cursor_for_intent(CursorWindow& window, std::string_view intent,
                                            std::string_view reason) {
  NativeCursorChoice choice{"hidden", CursorFidelity::Exact};
  if (intent == "none") {
    if (!window.cursor_hidden()) window.hide_cursor();
  } else {
    if (window.cursor_hidden()) window.show_cursor();
    const std::string_view name = theme_name(intent);
    if (!name.empty() && window.set_named_cursor(name)) {
      choice = {std::string(name == kDefaultCursor ? "arrow" : name), CursorFidelity::Exact};
    } else {
      window.set_named_cursor(kDefaultCursor);
      choice = {"arrow", CursorFidelity::ArrowFallback};
    }
  }
  ZLOG_DEBUG(kLogTarget,
             "native cursor bridge: reason={} cursor_intent={} native={} fidelity={} applied={}",
             reason, intent, choice.native, to_string(choice.fidelity), true);
  return choice;
}

}  // namespace zorv_qelt_gui
