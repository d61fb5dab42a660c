#include "qelt/keyboard_routing.h"

#include <array>

namespace qelt {
namespace {

// HIToolbox kVK codes, in the order of NamedKey.
constexpr std::array<uint16_t, 36> kMacosCodes = {
    0,   11,  8,   2,   14, 3,   5,  4,  34, 38, 40, 37, 46,  // A..M
    45,  31,  35,  12,  15, 1,   17, 32, 9,  13, 7,  16, 6,   // N..Z
    49,  53,  36,  48,  51, 117,                              // Space..ForwardDelete
    123, 124, 126, 125,                                       // ArrowLeft, Right, Up, Down
};

std::optional<sylk::KeyRoutingRule> host_rule(const KeyMatch& match, KeyDisposition disposition,
                                              bool as_key_down) {
  std::optional<uint16_t> code = match.key.macos_key_code();
  if (!code) return std::nullopt;
  return sylk::KeyRoutingRule{
      .key_code = *code,
      .shift = match.shift,
      .control = match.control,
      .option = match.option,
      .command = match.command || match.primary,
      .any_modifiers = match.any_modifiers,
      .route = static_cast<sylk::KeyRoute>(disposition),
      .as_key_down = as_key_down,
  };
}

static_assert(static_cast<uint8_t>(KeyDisposition::WebView) ==
              static_cast<uint8_t>(sylk::KeyRoute::WebViewOnly));
static_assert(static_cast<uint8_t>(KeyDisposition::Host) ==
              static_cast<uint8_t>(sylk::KeyRoute::HostOnly));
static_assert(static_cast<uint8_t>(KeyDisposition::Both) ==
              static_cast<uint8_t>(sylk::KeyRoute::Both));

}  // namespace

uint16_t macos_key_code(NamedKey key) { return kMacosCodes[static_cast<size_t>(key)]; }

std::optional<uint16_t> RoutedKey::macos_key_code() const {
  if (const NamedKey* named = std::get_if<NamedKey>(&key_)) return qelt::macos_key_code(*named);
  return std::get<std::optional<uint16_t>>(key_);
}

KeyboardRouting& KeyboardRouting::route_key_event(KeyMatch key_match, KeyDisposition disposition) {
  key_event_rules.push_back({std::move(key_match), disposition});
  return *this;
}

KeyboardRouting& KeyboardRouting::route_accelerator(KeyMatch key_match, KeyDisposition disposition,
                                                    bool as_key_down) {
  accelerator_rules.push_back({std::move(key_match), disposition, as_key_down});
  return *this;
}

sylk::KeyboardEventRouting host_keyboard_routing(const KeyboardRouting& routing) {
  sylk::KeyboardEventRouting host;
  for (const KeyEventRule& rule : routing.key_event_rules) {
    // Key-event rules carry no delivery flag; the host reads it for accelerators only.
    if (auto r = host_rule(rule.key_match, rule.disposition, false)) host.key_rules.push_back(*r);
  }
  for (const AcceleratorRule& rule : routing.accelerator_rules) {
    if (auto r = host_rule(rule.key_match, rule.disposition, rule.as_key_down)) {
      host.accelerator_rules.push_back(*r);
    }
  }
  host.default_accelerator_route =
      static_cast<sylk::KeyRoute>(routing.default_accelerator.disposition);
  host.default_accelerator_as_key_down = routing.default_accelerator.as_key_down;
  host.default_key_route = static_cast<sylk::KeyRoute>(routing.default_key_event);
  return host;
}

}  // namespace qelt
