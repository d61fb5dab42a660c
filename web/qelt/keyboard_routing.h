// Which keys go to the page, which to the host application and which to both: rules by key
// and modifiers for key presses and for key equivalents (shortcuts), and the defaults. The
// product runs with the default routing, which leaves every key with the page. A routing is a
// plain value that may be built on any thread; it takes effect when applied to a web view.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "sylk/keyboard_routing.h"

namespace qelt {

enum class KeyDisposition : uint8_t { WebView = 0, Host = 1, Both = 2 };

enum class NamedKey : uint8_t {
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Space,
  Escape,
  Return,
  Tab,
  Backspace,
  ForwardDelete,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  ArrowDown,
};

// The macOS virtual key code a named key stands for (the code the host tables compare).
uint16_t macos_key_code(NamedKey key);

// A key named by a rule: a named key, or a raw key given by its macOS virtual key code, if it
// has one.
class RoutedKey {
 public:
  RoutedKey(NamedKey key) : key_(key) {}
  static RoutedKey raw(std::optional<uint16_t> macos_code) { return RoutedKey(macos_code); }

  std::optional<uint16_t> macos_key_code() const;

 private:
  explicit RoutedKey(std::optional<uint16_t> raw) : key_(raw) {}
  std::variant<std::optional<uint16_t>, NamedKey> key_;
};

struct KeyMatch {
  RoutedKey key;
  bool command = false;
  bool shift = false;
  bool control = false;
  bool option = false;
  bool primary = false;        // the platform's primary shortcut modifier (Command on macOS)
  bool any_modifiers = false;  // match whatever modifiers are held
};

struct KeyEventRule {
  KeyMatch key_match;
  KeyDisposition disposition;
};

struct AcceleratorRule {
  KeyMatch key_match;
  KeyDisposition disposition;
  bool as_key_down = false;  // deliver the shortcut to the page as a key press
};

struct DefaultAccelerator {
  KeyDisposition disposition = KeyDisposition::WebView;
  bool as_key_down = false;
};

struct KeyboardRouting {
  std::vector<KeyEventRule> key_event_rules;       // key presses and releases
  std::vector<AcceleratorRule> accelerator_rules;  // key equivalents
  DefaultAccelerator default_accelerator;
  KeyDisposition default_key_event = KeyDisposition::WebView;

  // Append a rule after the existing ones (the first matching rule decides).
  KeyboardRouting& route_key_event(KeyMatch key_match, KeyDisposition disposition);
  KeyboardRouting& route_accelerator(KeyMatch key_match, KeyDisposition disposition,
                                     bool as_key_down);
};

// The routing as the web-view host's tables: rules in order with their macOS key codes,
// `primary` folded into the command flag; a raw rule without a macOS code is left out.
sylk::KeyboardEventRouting host_keyboard_routing(const KeyboardRouting& routing);

}  // namespace qelt
