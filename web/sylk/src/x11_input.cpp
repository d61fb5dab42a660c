#include "sylk/x11_input.h"

#include <algorithm>
#include <array>

#include "sylk/macos_key_codes.h"

namespace sylk {
namespace {

// X11's modifier and button bits.
constexpr uint32_t kShiftMask = 1u << 0;
constexpr uint32_t kLockMask = 1u << 1;
constexpr uint32_t kControlMask = 1u << 2;
constexpr uint32_t kMod1Mask = 1u << 3;
constexpr uint32_t kMod4Mask = 1u << 6;
constexpr uint32_t kButton1Mask = 1u << 8;
constexpr uint32_t kButton2Mask = 1u << 9;
constexpr uint32_t kButton3Mask = 1u << 10;

// Which AppKit flags a key sets of itself: the numeric-pad flag for keypad keys and arrows,
// the function flag for function, arrow and navigation keys.
enum Extra : uint8_t { kNone = 0, kPad = 1, kFn = 2, kPadFn = 3 };

struct KeyRow {
  uint32_t keysym;
  MacKeyCode code;
  Extra extra;
};

using K = MacKeyCode;

// Keysyms other than the printable ASCII ones, sorted by keysym.
constexpr std::array kSpecialKeys = {
    KeyRow{0xFF08, K::Backspace, kNone},
    KeyRow{0xFF09, K::Tab, kNone},
    KeyRow{0xFF0D, K::Return, kNone},
    KeyRow{0xFF1B, K::Escape, kNone},
    KeyRow{0xFF50, K::Home, kFn},
    KeyRow{0xFF51, K::LeftArrow, kPadFn},
    KeyRow{0xFF52, K::UpArrow, kPadFn},
    KeyRow{0xFF53, K::RightArrow, kPadFn},
    KeyRow{0xFF54, K::DownArrow, kPadFn},
    KeyRow{0xFF55, K::PageUp, kFn},
    KeyRow{0xFF56, K::PageDown, kFn},
    KeyRow{0xFF57, K::End, kFn},
    KeyRow{0xFF63, K::Help, kFn},  // Insert sits where the Help key is
    KeyRow{0xFF6A, K::Help, kFn},
    KeyRow{0xFF7F, K::KeypadClear, kPad},  // Num Lock
    KeyRow{0xFF8D, K::KeypadEnter, kPad},
    KeyRow{0xFF95, K::Keypad7, kPad},  // KP_Home
    KeyRow{0xFF96, K::Keypad4, kPad},
    KeyRow{0xFF97, K::Keypad8, kPad},
    KeyRow{0xFF98, K::Keypad6, kPad},
    KeyRow{0xFF99, K::Keypad2, kPad},
    KeyRow{0xFF9A, K::Keypad9, kPad},
    KeyRow{0xFF9B, K::Keypad3, kPad},
    KeyRow{0xFF9C, K::Keypad1, kPad},
    KeyRow{0xFF9D, K::Keypad5, kPad},
    KeyRow{0xFF9E, K::Keypad0, kPad},
    KeyRow{0xFF9F, K::KeypadDecimal, kPad},
    KeyRow{0xFFAA, K::KeypadMultiply, kPad},
    KeyRow{0xFFAB, K::KeypadPlus, kPad},
    KeyRow{0xFFAD, K::KeypadMinus, kPad},
    KeyRow{0xFFAE, K::KeypadDecimal, kPad},
    KeyRow{0xFFAF, K::KeypadDivide, kPad},
    KeyRow{0xFFB0, K::Keypad0, kPad},
    KeyRow{0xFFB1, K::Keypad1, kPad},
    KeyRow{0xFFB2, K::Keypad2, kPad},
    KeyRow{0xFFB3, K::Keypad3, kPad},
    KeyRow{0xFFB4, K::Keypad4, kPad},
    KeyRow{0xFFB5, K::Keypad5, kPad},
    KeyRow{0xFFB6, K::Keypad6, kPad},
    KeyRow{0xFFB7, K::Keypad7, kPad},
    KeyRow{0xFFB8, K::Keypad8, kPad},
    KeyRow{0xFFB9, K::Keypad9, kPad},
    KeyRow{0xFFBD, K::KeypadEquals, kPad},
    KeyRow{0xFFBE, K::F1, kFn},
    KeyRow{0xFFBF, K::F2, kFn},
    KeyRow{0xFFC0, K::F3, kFn},
    KeyRow{0xFFC1, K::F4, kFn},
    KeyRow{0xFFC2, K::F5, kFn},
    KeyRow{0xFFC3, K::F6, kFn},
    KeyRow{0xFFC4, K::F7, kFn},
    KeyRow{0xFFC5, K::F8, kFn},
    KeyRow{0xFFC6, K::F9, kFn},
    KeyRow{0xFFC7, K::F10, kFn},
    KeyRow{0xFFC8, K::F11, kFn},
    KeyRow{0xFFC9, K::F12, kFn},
    KeyRow{0xFFCA, K::F13, kFn},
    KeyRow{0xFFCB, K::F14, kFn},
    KeyRow{0xFFCC, K::F15, kFn},
    KeyRow{0xFFCD, K::F16, kFn},
    KeyRow{0xFFCE, K::F17, kFn},
    KeyRow{0xFFCF, K::F18, kFn},
    KeyRow{0xFFD0, K::F19, kFn},
    KeyRow{0xFFD1, K::F20, kFn},
    KeyRow{0xFFE1, K::Shift, kNone},
    KeyRow{0xFFE2, K::RightShift, kNone},
    KeyRow{0xFFE3, K::Control, kNone},
    KeyRow{0xFFE4, K::RightControl, kNone},
    KeyRow{0xFFE5, K::CapsLock, kNone},
    KeyRow{0xFFE9, K::Option, kNone},
    KeyRow{0xFFEA, K::RightOption, kNone},
    KeyRow{0xFFEB, K::Command, kNone},
    KeyRow{0xFFEC, K::RightCommand, kNone},
    KeyRow{0xFFFF, K::ForwardDelete, kFn},
};
static_assert(std::is_sorted(kSpecialKeys.begin(), kSpecialKeys.end(),
                             [](const KeyRow& a, const KeyRow& b) { return a.keysym < b.keysym; }));

// Printable ASCII keysyms (equal to their characters) from space to tilde; Unknown for the
// shifted symbols, which a key's level-0 keysym never is.
constexpr std::array<MacKeyCode, 0x7F - 0x20> kAsciiKeys = [] {
  std::array<MacKeyCode, 0x7F - 0x20> table{};
  table.fill(K::Unknown);
  auto set = [&](char c, MacKeyCode code) { table[static_cast<size_t>(c - 0x20)] = code; };
  constexpr MacKeyCode kLetters[] = {K::A, K::B, K::C, K::D, K::E, K::F, K::G, K::H, K::I,
                                     K::J, K::K, K::L, K::M, K::N, K::O, K::P, K::Q, K::R,
                                     K::S, K::T, K::U, K::V, K::W, K::X, K::Y, K::Z};
  for (int i = 0; i < 26; ++i) {
    set(static_cast<char>('a' + i), kLetters[i]);
    set(static_cast<char>('A' + i), kLetters[i]);
  }
  constexpr MacKeyCode kDigits[] = {K::Digit0, K::Digit1, K::Digit2, K::Digit3, K::Digit4,
                                    K::Digit5, K::Digit6, K::Digit7, K::Digit8, K::Digit9};
  for (int i = 0; i < 10; ++i) set(static_cast<char>('0' + i), kDigits[i]);
  set(' ', K::Space);
  set('-', K::Minus);
  set('=', K::Equal);
  set('[', K::LeftBracket);
  set(']', K::RightBracket);
  set('\\', K::Backslash);
  set(';', K::Semicolon);
  set('\'', K::Quote);
  set('`', K::Grave);
  set(',', K::Comma);
  set('.', K::Period);
  set('/', K::Slash);
  return table;
}();

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The character a keysym types: Latin-1 keysyms are their code points, and keysyms from
// 0x01000000 carry a Unicode code point; none for the other (function) keysyms.
std::string characters_of(uint32_t keysym) {
  std::string out;
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    append_utf8(out, keysym);
  } else if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) {
    uint32_t cp = keysym - 0x01000000;
    if (cp < 0xD800 || cp > 0xDFFF) append_utf8(out, cp);
  }
  return out;
}

// X11's modifier keysyms: Shift_L ... Hyper_R, the ISO lock and level-shift keys (AltGr among
// them), Mode_switch and Num_Lock.
bool is_modifier_keysym(uint32_t keysym) {
  return (keysym >= 0xFFE1 && keysym <= 0xFFEE) || (keysym >= 0xFE01 && keysym <= 0xFE13) ||
         keysym == 0xFF7E || keysym == 0xFF7F;
}

}  // namespace

uint32_t modifier_flags_from_x11(uint32_t state) {
  uint32_t flags = 0;
  if (state & kShiftMask) flags |= modifier_flag::kShift;
  if (state & kLockMask) flags |= modifier_flag::kCapsLock;
  if (state & kControlMask) flags |= modifier_flag::kControl;
  if (state & kMod1Mask) flags |= modifier_flag::kOption;
  if (state & kMod4Mask) flags |= modifier_flag::kCommand;
  return flags;
}

KeyEvent key_event_from_x11(KeyEventKind kind, uint32_t keysym, uint32_t state, uint64_t serial) {
  KeyEvent event{.kind = kind,
                 .key_code = static_cast<uint16_t>(K::Unknown),
                 .modifier_flags = modifier_flags_from_x11(state),
                 .characters_ignoring_modifiers = characters_of(keysym),
                 .serial = serial,
                 .modifier_key = is_modifier_keysym(keysym)};
  if (keysym >= 0x20 && keysym <= 0x7E) {
    event.key_code = static_cast<uint16_t>(kAsciiKeys[keysym - 0x20]);
    return event;
  }
  auto row = std::lower_bound(kSpecialKeys.begin(), kSpecialKeys.end(), keysym,
                              [](const KeyRow& r, uint32_t k) { return r.keysym < k; });
  if (row != kSpecialKeys.end() && row->keysym == keysym) {
    event.key_code = static_cast<uint16_t>(row->code);
    if (row->extra & kPad) event.modifier_flags |= modifier_flag::kNumericPad;
    if (row->extra & kFn) event.modifier_flags |= modifier_flag::kFunction;
  }
  return event;
}

std::optional<uint8_t> button_from_x11(uint32_t button) {
  switch (button) {
    case 1:
      return 0;
    case 3:
      return 1;
    case 2:
      return 2;
    case 8:
      return 3;
    case 9:
      return 4;
    default:
      return std::nullopt;
  }
}

uint32_t pressed_buttons_from_x11(uint32_t state) {
  uint32_t mask = 0;
  if (state & kButton1Mask) mask |= 1u << 0;
  if (state & kButton3Mask) mask |= 1u << 1;
  if (state & kButton2Mask) mask |= 1u << 2;
  return mask;
}

}  // namespace sylk
