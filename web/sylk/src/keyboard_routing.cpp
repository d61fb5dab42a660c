#include "sylk/keyboard_routing.h"

namespace sylk {
namespace {

const KeyRoutingRule* first_match(const std::vector<KeyRoutingRule>& rules, const KeyPress& key) {
  for (const KeyRoutingRule& rule : rules) {
    if (rule.key_code != key.key_code) continue;
    if (rule.any_modifiers || (rule.shift == key.shift && rule.control == key.control &&
                               rule.option == key.option && rule.command == key.command)) {
      return &rule;
    }
  }
  return nullptr;
}

}  // namespace

KeyRoute KeyboardEventRouting::key_route(const KeyPress& key) const {
  const KeyRoutingRule* rule = first_match(key_rules, key);
  return rule ? rule->route : default_key_route;
}

AcceleratorDecision KeyboardEventRouting::accelerator_route(const KeyPress& key) const {
  const KeyRoutingRule* rule = first_match(accelerator_rules, key);
  if (rule) return {rule->route, rule->as_key_down};
  return {default_accelerator_route, default_accelerator_as_key_down};
}

}  // namespace sylk
