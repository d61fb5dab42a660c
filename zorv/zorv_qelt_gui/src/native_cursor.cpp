#include "zorv_qelt_gui/native_cursor.h"

#include <array>

#include "zorv_log/log.h"

namespace zorv_qelt_gui {

namespace {

constexpr const char* kLogTarget = "zorv_qelt_gui::commands::cursor";
constexpr std::string_view kDefaultCursor = "default";

// The intents the page may send. The desktop cursor themes name their cursors after CSS, so
// each is looked up under its own name; only "arrow" is spelled "default" there. Any other
// text (the CSS names "default" and "auto" too) is unknown and gives the arrow.
constexpr std::array<std::string_view, 34> kKnownIntents = {
    "arrow",      "text",        "vertical-text", "crosshair",   "pointer",     "grab",
    "grabbing",   "context-menu", "zoom-in",      "zoom-out",    "move",        "alias",
    "copy",       "no-drop",     "not-allowed",   "col-resize",  "row-resize",  "all-scroll",
    "cell",       "help",        "wait",          "progress",    "e-resize",    "w-resize",
    "n-resize",   "s-resize",    "ew-resize",     "ns-resize",   "ne-resize",   "nw-resize",
    "se-resize",  "sw-resize",   "nesw-resize",   "nwse-resize"};

std::string_view theme_name(std::string_view intent) {
  for (std::string_view known : kKnownIntents) {
    if (known == intent) {
      return intent == "arrow" ? kDefaultCursor : intent;
    }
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
