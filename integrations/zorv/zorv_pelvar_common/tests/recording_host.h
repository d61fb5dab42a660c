// In-memory host pieces for the tests: an output list that accepts a set number of events.
// Shared with the zorv_core_device tests.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "zorv_pelvar_common/host_events.h"

namespace zorv_pelvar_common::testing {

class RecordingOutput final : public HostOutputEvents {
 public:
  std::vector<HostEvent> events;
  std::size_t accept = std::numeric_limits<std::size_t>::max();

  // Room up front, so that pushing inside an allocation count allocates nothing.
  RecordingOutput() { events.reserve(64); }

  bool try_push(const HostEvent& event) override {
    if (events.size() >= accept) return false;
    events.push_back(event);
    return true;
  }
};

}  // namespace zorv_pelvar_common::testing
