// Files dragged over a web view, as the web view's drop handler sees them, and what becomes of
// the drag when the handler takes it or not. Plain values and a pure function; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sylk {

struct FileDragEvent {
  enum class Kind : uint8_t { Entered = 0, Over = 1, Dropped = 2, Left = 3 };
  Kind kind = Kind::Entered;
  std::vector<std::filesystem::path> paths;  // Entered and Dropped only
  int32_t x = 0;                             // points from the web view's left edge
  int32_t y = 0;                             // points from the web view's top edge
};

// Answers true when it has handled the event; the drag is then the page's no longer.
using DropHandler = std::function<bool(const FileDragEvent& event)>;

// A drag as the backend reports it: paths as the platform gives them (any bytes), the position
// in the web view's points from its top-left corner.
struct DragInput {
  FileDragEvent::Kind kind = FileDragEvent::Kind::Entered;
  std::vector<std::string> paths;
  double x = 0.0;
  double y = 0.0;
};

enum class DragAnswer : uint8_t {
  Handled,  // the drop handler took it: a copy operation, an accepted drop, a finished drag
  LeaveToEngine,
  // Over only: the web engine's answer, or a copy operation when the engine offers none.
  LeaveToEngineOrCopy,
};

// The handler's event for `input` (paths decoded as UTF-8 with bad bytes replaced, positions
// saturated to whole points) and the answer for the backend.
FileDragEvent file_drag_event(const DragInput& input);
DragAnswer drag_answer(FileDragEvent::Kind kind, bool handled);

}  // namespace sylk
