// The search for the highest ceiling at which a render still keeps a limit (say, under
// 0 dBTP). Pure; any thread.
#pragma once

#include <functional>

namespace peak_figures {

// The highest ceiling from 0 dB down, in steps of 0.1 dB, for which `holds` is true, found in
// steps of 0.5 dB first and then refined within the step above the first that holds; a lower
// ceiling drives the clipper harder, so what fails at one ceiling fails at every one above it.
// -12 dB when nothing down to there holds.
double highest_ceiling(const std::function<bool(double ceiling_db)>& holds);

}  // namespace peak_figures
