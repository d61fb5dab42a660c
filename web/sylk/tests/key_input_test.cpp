// Keys from X11 to the routing rules, and where a web view's routing sends them.
#include <gtest/gtest.h>

#include "sylk/key_event.h"
#include "sylk/macos_key_codes.h"
#include "sylk/x11_input.h"
#include "view_fixture.h"

namespace sylk {
namespace {

namespace flag = modifier_flag;

constexpr uint32_t kShift = 1, kLock = 2, kControl = 4, kAlt = 8, kNumLock = 16, kSuper = 64;

TEST(X11Input, KeysymsStateAndButtonsBecomeTheirMacCounterparts) {
  const struct {
    uint32_t keysym;
    uint32_t state;
    MacKeyCode code;
    uint32_t flags;
    const char* characters;
  } cases[] = {
      {'a', 0, MacKeyCode::A, 0, "a"},
      {'c', kControl | kShift, MacKeyCode::C, flag::kControl | flag::kShift, "c"},
      {'C', kSuper, MacKeyCode::C, flag::kCommand, "C"},
      {'1', kAlt | kLock | kNumLock, MacKeyCode::Digit1, flag::kOption | flag::kCapsLock, "1"},
      {' ', 0, MacKeyCode::Space, 0, " "},
      {0xFF1B, 0, MacKeyCode::Escape, 0, ""},
      {0xFF51, 0, MacKeyCode::LeftArrow, flag::kNumericPad | flag::kFunction, ""},
      {0xFFBE, 0, MacKeyCode::F1, flag::kFunction, ""},
      {0xFFFF, 0, MacKeyCode::ForwardDelete, flag::kFunction, ""},
      {0xFF95, 0, MacKeyCode::Keypad7, flag::kNumericPad, ""},  // keypad 7 without Num Lock
      {0xFFB7, 0, MacKeyCode::Keypad7, flag::kNumericPad, ""},
      {0xFFEB, kSuper, MacKeyCode::Command, flag::kCommand, ""},
      {0xE9, 0, MacKeyCode::Unknown, 0, "\xC3\xA9"},            // é on its own key
      {0x010020AC, 0, MacKeyCode::Unknown, 0, "\xE2\x82\xAC"},  // a Unicode keysym
      {0x1008FF11, 0, MacKeyCode::Unknown, 0, ""},              // a media key
  };
  for (const auto& c : cases) {
    KeyEvent event = key_event_from_x11(KeyEventKind::Up, c.keysym, c.state, 77);
    EXPECT_EQ(event.key_code, static_cast<uint16_t>(c.code)) << std::hex << c.keysym;
    EXPECT_EQ(event.modifier_flags, c.flags) << std::hex << c.keysym;
    EXPECT_EQ(event.characters_ignoring_modifiers, c.characters) << std::hex << c.keysym;
    EXPECT_EQ(event.kind, KeyEventKind::Up);
    EXPECT_EQ(event.serial, 77u);
  }

  // Modifier keys of their own, AltGr and Num Lock among them, are marked as such.
  for (uint32_t keysym : {0xFFE1u, 0xFFE3u, 0xFFE9u, 0xFFEBu, 0xFFE5u, 0xFE03u, 0xFF7Fu}) {
    EXPECT_TRUE(key_event_from_x11(KeyEventKind::Down, keysym, 0, 1).modifier_key) << std::hex << keysym;
  }
  for (uint32_t keysym : {uint32_t{'a'}, 0xFF1Bu, 0xFFBEu, 0xFF50u}) {
    EXPECT_FALSE(key_event_from_x11(KeyEventKind::Down, keysym, 0, 1).modifier_key) << std::hex << keysym;
  }

  EXPECT_EQ(button_from_x11(8), 3);
  EXPECT_EQ(button_from_x11(9), 4);
  EXPECT_EQ(button_from_x11(2), 2);
  EXPECT_EQ(button_from_x11(3), 1);
  EXPECT_EQ(button_from_x11(4), std::nullopt);  // the wheel
  EXPECT_EQ(pressed_buttons_from_x11((1u << 8) | (1u << 10) | kShift), 0b011u);
  EXPECT_EQ(pressed_buttons_from_x11(1u << 9), 0b100u);
}

TEST(EditCommands, CommandWithALetterOfTheFourAndNothingElseHeld) {
  const struct {
    const char* characters;
    uint32_t flags;
    std::optional<EditCommand> command;
  } cases[] = {
      {"c", flag::kCommand, EditCommand::Copy},
      {"C", flag::kCommand | flag::kCapsLock | 0x0108, EditCommand::Copy},
      {"a", flag::kCommand, EditCommand::SelectAll},
      {"v", flag::kCommand, EditCommand::Paste},
      {"x", flag::kCommand, EditCommand::Cut},
      {"c", flag::kCommand | flag::kShift, std::nullopt},
      {"c", flag::kControl, std::nullopt},
      {"c", flag::kCommand | flag::kFunction, std::nullopt},
      {"z", flag::kCommand, std::nullopt},
      {"cc", flag::kCommand, std::nullopt},
      {"", flag::kCommand, std::nullopt},
  };
  for (const auto& c : cases) {
    KeyEvent event{.modifier_flags = c.flags, .characters_ignoring_modifiers = c.characters};
    EXPECT_EQ(edit_command(event), c.command) << c.characters << " " << std::hex << c.flags;
  }
}

class KeyRoutingDispatchTest : public testing::ViewTest {
 protected:
  static constexpr uint16_t kA = 0, kC = 8, kEscape = 53, kShiftKey = 56;

  void SetUp() override { view.emplace(build()); }
  void route(KeyboardEventRouting routing) {
    ASSERT_TRUE(view->set_keyboard_event_routing(std::move(routing)));
  }
  // The platform's part: a key at the web view, a key equivalent, a key left unhandled.
  bool press(const KeyEvent& event) { return backend->press_key(view_id(*view), event); }
  bool offer(const KeyEvent& event) { return backend->offer_key_equivalent(view_id(*view), event); }
  void unhandled(const KeyEvent& event) { backend->leave_key_unhandled(view_id(*view), event); }
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const testing::FakeCall& call : backend->calls()) {
      if (call.op.starts_with("forward") || call.op.starts_with("deliver") ||
          call.op.starts_with("run_edit")) {
        out.push_back(call.op + " " + call.arg);
      }
    }
    return out;
  }
  static KeyEvent key(uint16_t code, uint32_t flags = 0, const char* characters = "",
                      uint64_t serial = 0) {
    return {.key_code = code,
            .modifier_flags = flags,
            .characters_ignoring_modifiers = characters,
            .serial = serial};
  }

  std::optional<WebView> view;
};

TEST_F(KeyRoutingDispatchTest, KeysGoToTheWebViewTheHostOrBothByTheRules) {
  EXPECT_FALSE(press(key(kEscape)));  // no rules: the web view alone
  route({.key_rules = {{.key_code = kEscape, .route = KeyRoute::HostOnly},
                       {.key_code = kA, .any_modifiers = true, .route = KeyRoute::Both}}});
  EXPECT_TRUE(press(key(kEscape)));
  EXPECT_FALSE(press(key(kEscape, flag::kShift)));  // modifiers differ: the default
  EXPECT_FALSE(press(key(kA, flag::kOption)));
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"forward_key_to_parent 53", "forward_key_to_parent 0"}));

  // The host sends the key back while it is being forwarded: dropped, not forwarded again;
  // a key left unhandled on that way is not passed up a second time either.
  bool came_back = false;
  bool dropped = false;
  backend->on_call([&](const testing::FakeCall& call) {
    if (call.op != "forward_key_to_parent" || came_back) return;
    came_back = true;
    dropped = press(key(kEscape));
    unhandled(key(kEscape));
  });
  EXPECT_TRUE(press(key(kEscape)));
  EXPECT_TRUE(dropped);
  EXPECT_EQ(calls().size(), 3u);

  // Keys the web view leaves unhandled go up to the host, releases always; not those typed
  // into a text field of the page.
  backend->on_call(nullptr);
  unhandled(key(kA));
  unhandled({.kind = KeyEventKind::Up, .key_code = kA});
  EXPECT_EQ(calls().size(), 5u);
  unhandled({.key_code = kA, .typed_into_editable = true});
  unhandled({.kind = KeyEventKind::Up, .key_code = kA, .typed_into_editable = true});
  EXPECT_EQ(calls().size(), 5u);

  // A modifier key on its own only changes the modifiers: the engine has it, and the host
  // hears of it neither by a rule nor when it is left unhandled.
  route({.default_key_route = KeyRoute::HostOnly});
  const KeyEvent shift{.key_code = kShiftKey, .modifier_key = true};
  EXPECT_FALSE(press(shift));
  unhandled(shift);
  unhandled({.kind = KeyEventKind::Up, .key_code = kShiftKey, .modifier_key = true});
  EXPECT_EQ(calls().size(), 5u);
}

TEST_F(KeyRoutingDispatchTest, ShortcutsAreDeliveredOnceAsEditCommandsKeyPressesOrShortcuts) {
  // No rules: every shortcut is the web view's, copy as the editing command.
  EXPECT_TRUE(offer(key(kC, flag::kCommand, "c", 1)));
  EXPECT_TRUE(offer(key(kC, flag::kCommand, "c", 1)));  // the same event again: not twice
  EXPECT_TRUE(offer(key(kC, flag::kCommand | flag::kShift, "c", 2)));
  backend->set_edit_commands_taken(false);
  EXPECT_TRUE(offer(key(kA, flag::kCommand, "a", 3)));
  EXPECT_EQ(calls(), (std::vector<std::string>{"run_edit_command 1", "deliver_key_equivalent 8",
                                               "run_edit_command 0", "deliver_key_equivalent 0"}));

  route(
      {.accelerator_rules = {
           {.key_code = kC, .control = true, .route = KeyRoute::HostOnly},
           {.key_code = kA, .any_modifiers = true, .route = KeyRoute::Both, .as_key_down = true}}});
  EXPECT_TRUE(offer(key(kC, flag::kControl, "c", 4)));
  EXPECT_EQ(calls().back(), "forward_key_to_parent 8");
  EXPECT_TRUE(offer(key(kA, flag::kControl, "a", 5)));
  EXPECT_EQ(calls(), (std::vector<std::string>{"run_edit_command 1", "deliver_key_equivalent 8",
                                               "run_edit_command 0", "deliver_key_equivalent 0",
                                               "forward_key_to_parent 8", "deliver_key_down 0",
                                               "forward_key_to_parent 0"}));

  // Without the keyboard focus the web view takes no shortcut: it goes to the host.
  backend->set_keyboard_focus(false);
  EXPECT_TRUE(offer(key(kA, flag::kCommand, "a", 6)));
  EXPECT_EQ(calls().back(), "forward_key_to_parent 0");
  EXPECT_EQ(calls().size(), 8u);
}

}  // namespace
}  // namespace sylk
