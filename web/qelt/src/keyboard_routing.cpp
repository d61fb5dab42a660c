#include "qelt/keyboard_routing.h"

#include <array>

#include "sylk/macos_key_codes.h"

namespace qelt {
namespace {

using sylk::MacKeyCode;

// The key positions of NamedKey, in its order.
constexpr std::array<MacKeyCode, 36> kMacosCodes = {
    MacKeyCode::A,         MacKeyCode::B,          MacKeyCode::C,         MacKeyCode::D,
    MacKeyCode::E,         MacKeyCode::F,          MacKeyCode::G,         MacKeyCode::H,
    MacKeyCode::I,         MacKeyCode::J,          MacKeyCode::K,         MacKeyCode::L,
    MacKeyCode::M,         MacKeyCode::N,          MacKeyCode::O,         MacKeyCode::P,
    MacKeyCode::Q,         MacKeyCode::R,          MacKeyCode::S,         MacKeyCode::T,
    MacKeyCode::U,         MacKeyCode::V,          MacKeyCode::W,         MacKeyCode::X,
    MacKeyCode::Y,         MacKeyCode::Z,          MacKeyCode::Space,     MacKeyCode::Escape,
    MacKeyCode::Return,    MacKeyCode::Tab,        MacKeyCode::Backspace, MacKeyCode::ForwardDelete,
    MacKeyCode::LeftArrow, MacKeyCode::RightArrow, MacKeyCode::UpArrow,   MacKeyCode::DownArrow,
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

uint16_t macos_key_code(NamedKey key) {
  return static_cast<uint16_t>(kMacosCodes[static_cast<size_t>(key)]);
}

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
