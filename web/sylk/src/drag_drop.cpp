#include "sylk/drag_drop.h"

#include <cmath>
#include <limits>

#include "base/utf8.h"

namespace sylk {
namespace {

int32_t saturated(double value) {
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace

FileDragEvent file_drag_event(const DragInput& input) {
  FileDragEvent event{.kind = input.kind};
  if (input.kind == FileDragEvent::Kind::Left) return event;
  event.x = saturated(input.x);
  event.y = saturated(input.y);
  if (input.kind == FileDragEvent::Kind::Over) return event;
  for (const std::string& path : input.paths) {
    event.paths.emplace_back(base::decode_utf8_lossy(path));
  }
  return event;
}

DragAnswer drag_answer(FileDragEvent::Kind kind, bool handled) {
  if (handled) return DragAnswer::Handled;
  return kind == FileDragEvent::Kind::Over ? DragAnswer::LeaveToEngineOrCopy
                                           : DragAnswer::LeaveToEngine;
}

}  // namespace sylk
