// A web view's key-routing tables: for each key press, release or key equivalent (a shortcut
// such as Ctrl-C) whether the page gets it, the host window gets it, or both. Rules name keys
// by macOS virtual key codes and the Shift, Control, Option and Command flags; the platform
// layer maps its own key events onto these before asking. Plain value; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace sylk {

enum class KeyRoute : uint8_t {
  WebViewOnly = 0,  // the web view handles the key; the host does not see it
  HostOnly = 1,     // the host handles the key; the web view does not see it
  Both = 2,         // the host first, then the web view
};

struct KeyRoutingRule {
  uint16_t key_code = 0;
  bool shift = false;
  bool control = false;
  bool option = false;
  bool command = false;
  bool any_modifiers = false;  // the four flags are not compared
  KeyRoute route = KeyRoute::WebViewOnly;
  bool as_key_down = false;  // key equivalents only: deliver to the web view as a key press
  friend bool operator==(const KeyRoutingRule&, const KeyRoutingRule&) = default;
};

// A key as the rules compare it.
struct KeyPress {
  uint16_t key_code = 0;
  bool shift = false;
  bool control = false;
  bool option = false;
  bool command = false;
};

struct AcceleratorDecision {
  KeyRoute route = KeyRoute::WebViewOnly;
  bool as_key_down = false;
  friend bool operator==(const AcceleratorDecision&, const AcceleratorDecision&) = default;
};

// A new web view holds no rules and routes every key to the web view.
struct KeyboardEventRouting {
  std::vector<KeyRoutingRule> key_rules;          // key presses and releases
  std::vector<KeyRoutingRule> accelerator_rules;  // key equivalents
  KeyRoute default_accelerator_route = KeyRoute::WebViewOnly;
  bool default_accelerator_as_key_down = false;
  KeyRoute default_key_route = KeyRoute::WebViewOnly;

  // The first rule with the key's code that has any-modifiers set or the same four flags
  // decides; else the default.
  KeyRoute key_route(const KeyPress& key) const;
  AcceleratorDecision accelerator_route(const KeyPress& key) const;

  friend bool operator==(const KeyboardEventRouting&, const KeyboardEventRouting&) = default;
};

}  // namespace sylk
