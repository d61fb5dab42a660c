// A page's request for a new window (a script's window.open, a link aimed at a new window) and
// the answer of the web view's creator: a window of the host's own, a web view the creator
// places in a window it names, or no window at all. Plain values; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sylk/frame.h"
#include "sylk/rect.h"

namespace sylk {

// What the page asked for, in points. A size or a position is present only when the page gave
// both of its values; a position counts on the screen from its top-left corner, y down.
struct WindowRequestHints {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  // The requesting web view (its WebView::id); the engine's own objects stay in the process
  // that runs the engine.
  std::string opener;
  friend bool operator==(const WindowRequestHints&, const WindowRequestHints&) = default;
};

struct NewWindowDecision {
  enum class Kind : uint8_t {
    // A top-level window of the host's own with a plain web view that shares the requesting
    // view's engine, placed and sized by the hints.
    OpenNativeWindow = 0,
    // A web view that shares the requesting view's engine, made inside the X11 window
    // `parent_window` at `frame` (as a web view of the host is placed in its parent).
    ProvideWebView = 1,
    Deny = 2,  // no window; also the answer to any kind not listed here
  };

  static NewWindowDecision open_native_window() { return {Kind::OpenNativeWindow}; }
  static NewWindowDecision provide_web_view(uint64_t parent_window, Frame frame) {
    return {Kind::ProvideWebView, parent_window, frame};
  }
  static NewWindowDecision deny() { return {Kind::Deny}; }

  Kind kind = Kind::Deny;
  uint64_t parent_window = 0;  // ProvideWebView only
  Frame frame;                 // ProvideWebView only
  friend bool operator==(const NewWindowDecision&, const NewWindowDecision&) = default;
};

// Decides a page's request for a new window at `url`; main thread.
using NewWindowHandler =
    std::function<NewWindowDecision(std::string_view url, const WindowRequestHints& hints)>;

}  // namespace sylk
