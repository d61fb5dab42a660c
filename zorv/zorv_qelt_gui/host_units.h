// The editor keeps its sizes in logical units (the page's CSS pixels); the host measures in
// its own units. Where those are physical pixels (X11), a host size is the logical size
// times the host's scale, so that a 200 % screen shows the editor at its intended size;
// where they are logical points (Cocoa), the scale changes no size. Every crossing between
// the two goes through these functions. Pure; any thread.
#pragma once

#include <cstdint>

#include "zorv_clap_adapter/interface/types.h"

namespace zorv_qelt_gui {

// Rounds half away from zero and saturates into 0 ... 4294967295 (NaN gives 0).
uint32_t saturating_u32(double value);

// A logical size in the host's units under `scale` (a positive normal number).
zorv_clap_adapter::GuiSize to_host_units(zorv_clap_adapter::GuiSize logical, double scale);
// A host size in logical units under `scale` (a positive normal number).
zorv_clap_adapter::GuiSize to_logical_units(zorv_clap_adapter::GuiSize host, double scale);
// A coordinate on the screen, in the host's units, as logical units under `scale`; not
// rounded.
double to_logical_units(double host, double scale);

}  // namespace zorv_qelt_gui
