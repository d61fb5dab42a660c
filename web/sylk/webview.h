// One web view of the host, made by WebViewBuilder inside a parent window: moving and sizing
// it, showing and hiding it, giving focus back to the parent, running scripts in its page and
// holding its key-routing tables. Dropping it destroys the web view; a custom-scheme request
// answered after that writes nothing. Main thread only, except where a method says otherwise.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sylk/error.h"
#include "sylk/keyboard_routing.h"
#include "sylk/rect.h"

namespace sylk {

class WebView {
 public:
  WebView(WebView&&) noexcept = default;
  WebView& operator=(WebView&& other) noexcept;
  ~WebView();

  // "1", "2", ... in the order web views are built in the process.
  const std::string& id() const;

  // The frame inside the parent window.
  base::Status<Error> set_bounds(const Rect& bounds);
  base::Status<Error> set_visible(bool visible);
  // The parent window takes the keyboard focus.
  base::Status<Error> focus_parent();
  // Runs the script in the page without waiting for it.
  base::Status<Error> evaluate_script(std::string_view script);
  // Replaces the key-routing tables as a whole; the platform's key events follow them.
  base::Status<Error> set_keyboard_event_routing(KeyboardEventRouting routing);

  struct State;

 private:
  friend class WebViewBuilder;
  explicit WebView(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void destroy();

  std::shared_ptr<State> state_;
};

}  // namespace sylk
