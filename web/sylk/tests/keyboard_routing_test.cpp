#include "sylk/keyboard_routing.h"

#include <gtest/gtest.h>

namespace sylk {
namespace {

constexpr uint16_t kA = 0;
constexpr uint16_t kC = 8;

TEST(KeyboardEventRouting, FirstMatchingRuleDecidesElseTheDefault) {
  KeyboardEventRouting routing;
  EXPECT_EQ(routing.key_route({.key_code = kA}), KeyRoute::WebViewOnly);
  EXPECT_EQ(routing.accelerator_route({.key_code = kC, .command = true}),
            (AcceleratorDecision{KeyRoute::WebViewOnly, false}));

  routing.key_rules = {
      {.key_code = kA, .route = KeyRoute::HostOnly},
      {.key_code = kA, .any_modifiers = true, .route = KeyRoute::Both},
      {.key_code = kA, .route = KeyRoute::WebViewOnly},  // never reached: the first one wins
  };
  routing.default_key_route = KeyRoute::Both;
  EXPECT_EQ(routing.key_route({.key_code = kA}), KeyRoute::HostOnly);
  EXPECT_EQ(routing.key_route({.key_code = kA, .shift = true}), KeyRoute::Both);
  EXPECT_EQ(routing.key_route({.key_code = kC}), KeyRoute::Both);

  routing.accelerator_rules = {{.key_code = kC, .command = true, .route = KeyRoute::HostOnly}};
  routing.default_accelerator_route = KeyRoute::Both;
  routing.default_accelerator_as_key_down = true;
  EXPECT_EQ(routing.accelerator_route({.key_code = kC, .command = true}),
            (AcceleratorDecision{KeyRoute::HostOnly, false}));
  EXPECT_EQ(routing.accelerator_route({.key_code = kC, .control = true}),
            (AcceleratorDecision{KeyRoute::Both, true}));
}

}  // namespace
}  // namespace sylk
