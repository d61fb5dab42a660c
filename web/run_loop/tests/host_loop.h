// The test thread plays the host: it turns its thread's loop in the default mode, as a
// Linux host's GLib loop (or the plug-in's pump) does.
#pragma once

#include <chrono>
#include <functional>

#include "core_foundation/run_loop.h"

namespace run_loop::testing {

// One pass over what is ready and due, without waiting.
inline void turn_host_once() { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false); }

// Turns the host loop until `done` holds; false after `limit` (a safety net, not a measure).
inline bool turn_host_until(const std::function<bool()>& done,
                            std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true);
  }
  return true;
}

// Records where it was released, to tell "released unrun" from "ran".
struct ReleaseProbe {
  explicit ReleaseProbe(std::function<void()> on_release) : on_release(std::move(on_release)) {}
  ReleaseProbe(ReleaseProbe&& o) noexcept : on_release(std::exchange(o.on_release, nullptr)) {}
  ~ReleaseProbe() {
    if (on_release) on_release();
  }
  std::function<void()> on_release;
};

}  // namespace run_loop::testing
