#include "zorv_qelt_gui/host_units.h"

#include <cmath>

#include "zorv_qelt_gui/gui_platform.h"

namespace zorv_qelt_gui {

using zorv_clap_adapter::GuiSize;

uint32_t saturating_u32(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  const double rounded = std::round(value);
  if (rounded >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(rounded);
}

GuiSize to_host_units(GuiSize logical, double scale) {
  if (!kHostSizesArePhysical) return logical;
  return {saturating_u32(logical.width * scale), saturating_u32(logical.height * scale)};
}

GuiSize to_logical_units(GuiSize host, double scale) {
  if (!kHostSizesArePhysical) return host;
  return {saturating_u32(host.width / scale), saturating_u32(host.height / scale)};
}

double to_logical_units(double host, double scale) {
  return kHostSizesArePhysical ? host / scale : host;
}

}  // namespace zorv_qelt_gui
