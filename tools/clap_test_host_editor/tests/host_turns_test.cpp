// The host's turn measure: what counts as a turn of the host's loop and what is left out.
#include "clap_test_host_editor/host_turns.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace clap_test_host_editor {
namespace {

using std::chrono::milliseconds;

// A session's events at their times (ms from its start): "wait" (the loop enters its wait),
// "wake" (the wait returns), "exclude N" (N ms of the host's deliberate work).
struct Case {
  std::string name;
  std::vector<std::pair<int, std::string>> events;
  int longest_ms;
};

TEST(HostTurns, CountsTheTimeBetweenWaitsLessTheHostsDeliberateWork) {
  const std::vector<Case> cases{
      {"the opening before the first wait is a turn", {{700, "wait"}, {800, "wake"}, {810, "wait"}}, 700},
      {"the waits themselves are not", {{10, "wait"}, {5000, "wake"}, {5040, "wait"}}, 40},
      {"the longest of several", {{5, "wait"}, {100, "wake"}, {190, "wait"}, {200, "wake"}, {230, "wait"}}, 90},
      {"deliberate work is left out of its own turn only",
       {{5, "wait"}, {100, "wake"}, {100, "exclude 5000"}, {5160, "wait"}, {5200, "wake"}, {5270, "wait"}},
       70},
  };
  for (const Case& c : cases) {
    const HostTurns::Clock::time_point start{};
    HostTurns turns(start);
    for (const auto& [at, event] : c.events) {
      if (event == "wait") {
        turns.entering_wait(start + milliseconds(at));
      } else if (event == "wake") {
        turns.left_wait(start + milliseconds(at));
      } else {
        turns.exclude(milliseconds(std::stoi(event.substr(event.find(' ') + 1))));
      }
    }
    EXPECT_EQ(turns.longest(), milliseconds(c.longest_ms)) << c.name;
  }
}

}  // namespace
}  // namespace clap_test_host_editor
