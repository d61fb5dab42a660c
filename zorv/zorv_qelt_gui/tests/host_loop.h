// The test thread plays the host's GUI thread: it turns its thread's loop, as a Linux host
// (or the plug-in's pump) does, and reads what the GUI shell logged.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core_foundation/run_loop.h"
#include "zorv_log/log_capture.h"

namespace zorv_qelt_gui::testing {

// One pass over what is ready and due, without waiting.
inline void turn_once() { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false); }

// Turns the loop until `done` holds; false after a generous safety limit (not a measure).
inline bool turn_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true);
  }
  return true;
}

// The messages logged under `target` since the last take, in order.
inline std::vector<std::string> take_lines(zorv_log::LogCapture& log, std::string_view target) {
  std::vector<std::string> lines;
  for (const auto& record : log.take()) {
    if (record.target == target) lines.push_back(record.message);
  }
  return lines;
}

}  // namespace zorv_qelt_gui::testing
