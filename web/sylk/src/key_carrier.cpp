#include "sylk/key_carrier.h"

namespace sylk {

void KeyCarrier::forward(const KeyEvent& event) {
  ++forwarding_;
  platform_.forward_to_parent(event);
  --forwarding_;
}

bool KeyCarrier::key_at_view(const KeyEvent& event) {
  if (forwarding()) return true;
  if (event.modifier_key) return false;
  const KeyRoute route = routing_.key_route(event.press());
  if (route == KeyRoute::WebViewOnly) return false;
  forward(event);
  // With Both the engine handles the key too, after the host.
  return route == KeyRoute::HostOnly;
}

bool KeyCarrier::key_equivalent(const KeyEvent& event) {
  if (forwarding() || last_key_equivalent_ == event.serial) return true;
  if (!platform_.has_keyboard_focus()) {
    forward(event);
    return true;
  }
  const AcceleratorDecision decision = routing_.accelerator_route(event.press());
  if (decision.route == KeyRoute::HostOnly) {
    forward(event);
    return true;
  }
  last_key_equivalent_ = event.serial;
  if (decision.as_key_down) {
    platform_.deliver_key_down(event);
  } else if (std::optional<EditCommand> command = edit_command(event);
             !command || !platform_.run_edit_command(*command)) {
    platform_.deliver_key_equivalent(event);
  }
  if (decision.route == KeyRoute::Both) forward(event);
  return true;
}

void KeyCarrier::unhandled(const KeyEvent& event) {
  // A press forwarded already is on its way to the host; a modifier on its own is no key; a key
  // typed into a text field is the page's, even where the page did nothing with it (it may have
  // reached the page only after the focus had left the field).
  if ((event.kind == KeyEventKind::Down && forwarding()) || event.modifier_key ||
      event.typed_into_editable) {
    return;
  }
  forward(event);
}

}  // namespace sylk
