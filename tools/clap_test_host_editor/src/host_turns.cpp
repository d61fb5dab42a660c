#include "clap_test_host_editor/host_turns.h"

#include <algorithm>

namespace clap_test_host_editor {

void HostTurns::entering_wait(Clock::time_point now) {
  longest_ = std::max(longest_, now - turn_start_ - excluded_);
}

void HostTurns::left_wait(Clock::time_point now) {
  turn_start_ = now;
  excluded_ = {};
}

}  // namespace clap_test_host_editor
