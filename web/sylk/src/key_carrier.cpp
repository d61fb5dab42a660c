#include "sylk/key_carrier.h"

namespace sylk {

void KeyCarrier::forward(const KeyEvent& event) {
  ++forwarding_;
  platform_.forward_to_parent(event);
  --forwarding_;
}

bool KeyCarrier::key_at_view(ViewEvents& host, const KeyEvent& event) {
  if (forwarding()) return true;
  if (event.modifier_key) return false;
  const KeyDecision decision = host.key_event(event);
  if (decision.forward_to_parent) forward(event);
  return decision.consumed;
}

bool KeyCarrier::key_equivalent(ViewEvents& host, const KeyEvent& event) {
  if (forwarding()) return true;
  const KeyEquivalentDecision decision = host.key_equivalent(event, platform_.has_keyboard_focus());
  switch (decision.delivery) {
    case KeyDelivery::None:
      break;
    case KeyDelivery::KeyDown:
      platform_.deliver_key_down(event);
      break;
    case KeyDelivery::EditCommandOrShortcut: {
      const std::optional<EditCommand> command = edit_command(event);
      if (!command || !platform_.run_edit_command(*command)) platform_.deliver_key_equivalent(event);
      break;
    }
  }
  if (decision.result == KeyEquivalentResult::PassToHost) forward(event);
  return true;
}

void KeyCarrier::unhandled(const KeyEvent& event) {
  // A press forwarded already is on its way to the host; a modifier on its own is no key.
  if ((event.kind == KeyEventKind::Down && forwarding()) || event.modifier_key) return;
  forward(event);
}

}  // namespace sylk
