// X11 keyboard and pointer input in the terms of the web-view host: keysyms as macOS virtual
// key codes, the X11 modifier state as AppKit's modifier flags, X11 button numbers as AppKit's.
// Shift, Lock, Control, Mod1 (Alt) and Mod4 (Super) stand for Shift, Caps Lock, Control,
// Option and Command: the keys in the same places. Pure functions over X11's numbers (no X11
// header needed); any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "sylk/key_event.h"

namespace sylk {

// `keysym` is the key's keysym at shift level 0 (what the key types without modifiers);
// `state` the X11 modifier state of the event.
KeyEvent key_event_from_x11(KeyEventKind kind, uint32_t keysym, uint32_t state, uint64_t serial);

uint32_t modifier_flags_from_x11(uint32_t state);

// AppKit's number of an X11 button: 1 left → 0, 3 right → 1, 2 middle → 2, 8 back → 3,
// 9 forward → 4; none for the wheel (4 to 7) and higher buttons.
std::optional<uint8_t> button_from_x11(uint32_t button);

// AppKit's mask of pressed buttons (bit n for button n) from the X11 state's left, middle and
// right button bits; X11 does not report the side buttons there.
uint32_t pressed_buttons_from_x11(uint32_t state);

}  // namespace sylk
