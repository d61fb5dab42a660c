// A key press or release as the web-view host's key routing sees it: the macOS virtual key
// code, AppKit's modifier-flag bits and the characters the key types without modifiers. The
// platform backend makes these from its own events (on Linux through x11_input.h). Also the
// edit commands a shortcut may stand for. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sylk/keyboard_routing.h"

namespace sylk {

// AppKit's modifier-flag bits.
namespace modifier_flag {
inline constexpr uint32_t kCapsLock = 1u << 16;
inline constexpr uint32_t kShift = 1u << 17;
inline constexpr uint32_t kControl = 1u << 18;
inline constexpr uint32_t kOption = 1u << 19;
inline constexpr uint32_t kCommand = 1u << 20;
inline constexpr uint32_t kNumericPad = 1u << 21;
inline constexpr uint32_t kHelp = 1u << 22;
inline constexpr uint32_t kFunction = 1u << 23;
}  // namespace modifier_flag

enum class KeyEventKind : uint8_t { Down, Up };

struct KeyEvent {
  KeyEventKind kind = KeyEventKind::Down;
  uint16_t key_code = 0;  // a MacKeyCode
  uint32_t modifier_flags = 0;
  std::string characters_ignoring_modifiers;
  // The backend's identity of the event: the same event offered twice keeps its serial.
  uint64_t serial = 0;
  // The key is a modifier of its own (Shift, Control, Alt, Super, Caps Lock, AltGr...): pressed
  // or released alone it only changes the modifiers, as AppKit's flags-changed events do.
  bool modifier_key = false;
  // An editable element of the page (a text field) had the focus when the key was typed: what
  // the page leaves of it unhandled stays in the page.
  bool typed_into_editable = false;

  // The key as the routing rules compare it.
  KeyPress press() const;
};

enum class EditCommand : uint8_t { SelectAll, Copy, Paste, Cut };

// The edit command a key equivalent stands for: a, c, v or x (capitals count as lower case)
// with no modifier of bits 17 to 31 held but Command (Caps Lock and the device-dependent low
// bits are ignored).
std::optional<EditCommand> edit_command(const KeyEvent& event);

}  // namespace sylk
