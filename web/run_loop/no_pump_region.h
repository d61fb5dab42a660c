// Marks a stretch of the calling thread's code in which the run loop must not be turned
// (code that holds state a run-loop callback could re-enter). A blocking wait that starts
// inside such a region waits without turning the run loop. Regions nest; one thread.
#pragma once

namespace run_loop {

class NoPumpRegion {
 public:
  NoPumpRegion();
  ~NoPumpRegion();
  NoPumpRegion(const NoPumpRegion&) = delete;
  NoPumpRegion& operator=(const NoPumpRegion&) = delete;
};

// True while the calling thread is inside a NoPumpRegion.
bool in_no_pump_region();

}  // namespace run_loop
