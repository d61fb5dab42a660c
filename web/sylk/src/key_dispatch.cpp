// Where a web view's keys go, by its routing tables: key presses and releases at the web view,
// key equivalents (shortcuts) at its container, and keys the web view left unhandled.
#include "sylk/src/webview_state.h"

namespace sylk {
namespace {

// Non-zero while this thread forwards a key from a web view to its parent window: a key that
// comes back to a web view meanwhile is dropped rather than forwarded again.
thread_local uint32_t forward_depth = 0;

class ParentForwardGuard {
 public:
  ParentForwardGuard() {
    if (forward_depth != UINT32_MAX) ++forward_depth;
  }
  ~ParentForwardGuard() {
    if (forward_depth != 0) --forward_depth;
  }
  ParentForwardGuard(const ParentForwardGuard&) = delete;
  ParentForwardGuard& operator=(const ParentForwardGuard&) = delete;
};

bool is_forwarding_to_parent() { return forward_depth != 0; }

}  // namespace

bool WebView::State::key_event(const KeyEvent& event) {
  if (is_forwarding_to_parent()) return true;
  KeyRoute route;
  {
    std::lock_guard lock(routing_mutex);
    route = routing.key_route(event.press());
  }
  if (route == KeyRoute::WebViewOnly) return false;
  {
    ParentForwardGuard guard;
    backend->forward_key_to_parent(id, event);
  }
  // With Both the engine handles the key too, after the host.
  return route == KeyRoute::HostOnly;
}

KeyEquivalentResult WebView::State::key_equivalent(const KeyEvent& event) {
  if (last_key_equivalent == event.serial) return KeyEquivalentResult::Handled;
  if (!backend->has_keyboard_focus(id)) return KeyEquivalentResult::PassToHost;
  AcceleratorDecision decision;
  {
    std::lock_guard lock(routing_mutex);
    decision = routing.accelerator_route(event.press());
  }
  if (decision.route == KeyRoute::HostOnly) return KeyEquivalentResult::PassToHost;

  last_key_equivalent = event.serial;
  if (decision.as_key_down) {
    backend->deliver_key_down(id, event);
  } else if (std::optional<EditCommand> command = edit_command(event);
             !command || !backend->run_edit_command(id, *command)) {
    backend->deliver_key_equivalent(id, event);
  }
  return decision.route == KeyRoute::WebViewOnly ? KeyEquivalentResult::Handled
                                                 : KeyEquivalentResult::PassToHost;
}

void WebView::State::unhandled_key(const KeyEvent& event) {
  // A press the web view forwarded itself is on its way to the host already.
  if (event.kind == KeyEventKind::Down && is_forwarding_to_parent()) return;
  backend->forward_key_to_parent(id, event);
}

}  // namespace sylk
