// What the editor asks of the host's windowing on this platform: the one window API it
// embeds into, and whether the host measures editor sizes in physical pixels. Constants;
// any thread.
#pragma once

#include "zorv_clap_adapter/interface/types.h"

namespace zorv_qelt_gui {

#if defined(__APPLE__)
// An NSView inside the host's window; the host measures in logical points.
inline constexpr zorv_clap_adapter::GuiApi kEmbeddedGuiApi = zorv_clap_adapter::GuiApi::Cocoa;
inline constexpr bool kHostSizesArePhysical = false;
#else
// A child of the host's X11 window; X11 sizes are device pixels, so the host's scale sets
// how many pixels a logical unit of the editor takes.
inline constexpr zorv_clap_adapter::GuiApi kEmbeddedGuiApi = zorv_clap_adapter::GuiApi::X11;
inline constexpr bool kHostSizesArePhysical = true;
#endif

// The editor is always embedded: a floating window is never offered.
inline constexpr bool kFloatingGuiSupported = false;

}  // namespace zorv_qelt_gui
