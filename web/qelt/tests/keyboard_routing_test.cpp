#include "qelt/keyboard_routing.h"

#include <gtest/gtest.h>

namespace qelt {
namespace {

using sylk::KeyPress;
using sylk::KeyRoute;

TEST(KeyboardRouting, NamedKeysUseTheirMacosCodes) {
  const std::pair<NamedKey, uint16_t> cases[] = {
      {NamedKey::A, 0},           {NamedKey::C, 8},
      {NamedKey::M, 46},          {NamedKey::Z, 6},
      {NamedKey::Space, 49},      {NamedKey::Escape, 53},
      {NamedKey::Return, 36},     {NamedKey::Tab, 48},
      {NamedKey::Backspace, 51},  {NamedKey::ForwardDelete, 117},
      {NamedKey::ArrowLeft, 123}, {NamedKey::ArrowRight, 124},
      {NamedKey::ArrowUp, 126},   {NamedKey::ArrowDown, 125},
  };
  for (auto [key, code] : cases) EXPECT_EQ(macos_key_code(key), code);
}

TEST(KeyboardRouting, TheDefaultRoutingLeavesEveryKeyWithThePage) {
  sylk::KeyboardEventRouting host = host_keyboard_routing(KeyboardRouting{});
  EXPECT_EQ(host, sylk::KeyboardEventRouting{});
  EXPECT_EQ(host.key_route({.key_code = 0}), KeyRoute::WebViewOnly);
  EXPECT_EQ(host.accelerator_route({.key_code = 8, .command = true}),
            (sylk::AcceleratorDecision{KeyRoute::WebViewOnly, false}));
}

TEST(KeyboardRouting, RulesConvertInOrderAndMatchAsWritten) {
  KeyboardRouting routing;
  routing
      .route_key_event({.key = RoutedKey::raw(std::nullopt)}, KeyDisposition::Both)  // no code
      .route_key_event({.key = NamedKey::A}, KeyDisposition::Host)
      .route_key_event({.key = RoutedKey::raw(122), .any_modifiers = true}, KeyDisposition::Both)
      .route_accelerator({.key = NamedKey::A, .primary = true}, KeyDisposition::Both, true)
      .route_accelerator({.key = NamedKey::Q, .command = true}, KeyDisposition::Host, false);
  routing.default_accelerator = {KeyDisposition::Host, true};
  routing.default_key_event = KeyDisposition::Both;

  sylk::KeyboardEventRouting host = host_keyboard_routing(routing);
  ASSERT_EQ(host.key_rules.size(), 2u);  // the raw rule without a code is left out
  EXPECT_EQ(host.key_rules[0], (sylk::KeyRoutingRule{.key_code = 0, .route = KeyRoute::HostOnly}));
  EXPECT_EQ(
      host.key_rules[1],
      (sylk::KeyRoutingRule{.key_code = 122, .any_modifiers = true, .route = KeyRoute::Both}));
  ASSERT_EQ(host.accelerator_rules.size(), 2u);
  EXPECT_EQ(host.accelerator_rules[0],
            (sylk::KeyRoutingRule{
                .key_code = 0, .command = true, .route = KeyRoute::Both, .as_key_down = true}));
  EXPECT_EQ(host.default_accelerator_route, KeyRoute::HostOnly);
  EXPECT_TRUE(host.default_accelerator_as_key_down);
  EXPECT_EQ(host.default_key_route, KeyRoute::Both);

  // A alone goes to the host; Shift-A matches no rule and takes the default.
  EXPECT_EQ(host.key_route({.key_code = 0}), KeyRoute::HostOnly);
  EXPECT_EQ(host.key_route({.key_code = 0, .shift = true}), KeyRoute::Both);
  EXPECT_EQ(host.key_route({.key_code = 122, .control = true}), KeyRoute::Both);
  // A primary rule matches Command-A.
  EXPECT_EQ(host.accelerator_route({.key_code = 0, .command = true}),
            (sylk::AcceleratorDecision{KeyRoute::Both, true}));
}

}  // namespace
}  // namespace qelt
