// Where a web view's keys go, by its routing tables: key presses and releases at the web view
// and key equivalents (shortcuts) at its container. The backend carries the answers out (see
// KeyCarrier), keys the engine leaves unhandled included.
#include "sylk/src/webview_state.h"

namespace sylk {

KeyDecision WebView::State::key_event(const KeyEvent& event) {
  KeyRoute route;
  {
    std::lock_guard lock(routing_mutex);
    route = routing.key_route(event.press());
  }
  // With Both the engine handles the key too, after the host.
  return {.consumed = route == KeyRoute::HostOnly, .forward_to_parent = route != KeyRoute::WebViewOnly};
}

KeyEquivalentDecision WebView::State::key_equivalent(const KeyEvent& event, bool view_has_focus) {
  using Result = KeyEquivalentResult;
  if (last_key_equivalent == event.serial) return {KeyDelivery::None, Result::Handled};
  if (!view_has_focus) return {KeyDelivery::None, Result::PassToHost};
  AcceleratorDecision decision;
  {
    std::lock_guard lock(routing_mutex);
    decision = routing.accelerator_route(event.press());
  }
  if (decision.route == KeyRoute::HostOnly) return {KeyDelivery::None, Result::PassToHost};

  last_key_equivalent = event.serial;
  return {decision.as_key_down ? KeyDelivery::KeyDown : KeyDelivery::EditCommandOrShortcut,
          decision.route == KeyRoute::WebViewOnly ? Result::Handled : Result::PassToHost};
}

}  // namespace sylk
