// A web view's frame inside its parent: a position and a size, each in logical units (points,
// as the host measures its windows) or in physical device pixels. Plain value; any thread.
#pragma once

#include <cstdint>
#include <variant>

namespace sylk {

struct LogicalPosition {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};
struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
struct LogicalSize {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

using Position = std::variant<LogicalPosition, PhysicalPosition>;
using Size = std::variant<LogicalSize, PhysicalSize>;

// Defaults to a logical position (0, 0) and a logical size 0 x 0.
struct Rect {
  Position position;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace sylk
