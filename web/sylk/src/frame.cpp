#include "sylk/frame.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

namespace sylk {
namespace {

template <class Int>
Int rounded(double value) {
  if (std::isnan(value)) return 0;
  value = std::round(value);
  if (value <= static_cast<double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(value);
}

}  // namespace

Frame frame_in_parent(const Rect& rect, const ParentGeometry& parent) {
  const double scale =
      std::isnormal(parent.scale_factor) && parent.scale_factor > 0 ? parent.scale_factor : 1.0;
  const auto [x, y] = std::visit(
      [&](const auto& p) {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, PhysicalPosition>) {
          return std::pair{p.x / scale, p.y / scale};
        } else {
          return std::pair{p.x, p.y};
        }
      },
      rect.position);
  const auto [width, height] = std::visit(
      [&](const auto& s) {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, PhysicalSize>) {
          return std::pair{s.width / scale, s.height / scale};
        } else {
          return std::pair{s.width, s.height};
        }
      },
      rect.size);

  Frame frame{rounded<int32_t>(x), rounded<int32_t>(y), rounded<uint32_t>(width),
              rounded<uint32_t>(height)};
  if (!parent.flipped) {
    frame.y = rounded<int32_t>(parent.height - frame.y - static_cast<double>(frame.height));
  }
  return frame;
}

}  // namespace sylk
