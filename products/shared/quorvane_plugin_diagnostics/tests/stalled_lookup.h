// Test seam: the system's name lookup as libcurl's resolver calls it, held for one host name
// until the test lets it go, as a resolver that never answers would hold it. Other names are
// looked up as usual. The lookup function is this test binary's own, so every lookup of the
// process passes it. Any thread.
#pragma once

#include <chrono>
#include <string_view>

namespace quorvane_plugin_diagnostics::testing {

class StalledLookup {
 public:
  // The name whose lookups wait until release().
  static constexpr std::string_view kHost = "lookup-never-answers.test";

  // Whether a lookup of kHost began within `limit` (a watchdog, so that a failure does not
  // hang the test).
  static bool wait_until_entered(std::chrono::seconds limit);
  // Lookups of kHost waiting at this moment.
  static int waiting();
  // Lets every waiting and later lookup of kHost end, without an address.
  static void release();
};

}  // namespace quorvane_plugin_diagnostics::testing
