#include "src/headroom_search.h"

#include <algorithm>

namespace peak_figures {

double highest_ceiling(const std::function<bool(double)>& holds) {
  // Counted in tenths of a decibel, so that every ceiling tried is the double nearest its text.
  int tenths = 0;
  while (!holds(tenths / 10.0) && tenths > -120) tenths -= 5;
  // Down from the highest ceiling below the last failing one (none above 0 dB exists), so that
  // the first that holds is the highest.
  for (int above = std::min(tenths + 4, 0); above > tenths; --above) {
    if (holds(above / 10.0)) return above / 10.0;
  }
  return tenths / 10.0;
}

}  // namespace peak_figures
