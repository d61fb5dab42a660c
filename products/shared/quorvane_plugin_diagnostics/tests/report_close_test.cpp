// Closing the error-report client while an upload has not got past its name lookup: the
// lookup may take as long as the resolver likes, the close may not.
#include <gtest/gtest.h>

#include <future>

#include "diagnostics_fixture.h"
#include "stalled_lookup.h"

namespace quorvane_plugin_diagnostics {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class ReportCloseTest : public DiagnosticsTest {};

TEST_F(ReportCloseTest, CloseReturnsWhileTheLookupOfAnUploadIsStillBlocked) {
  EXPECT_EQ(kCloseReportClientLimit, 200ms);
  constexpr std::string_view kEndpoint = "https://public@lookup-never-answers.test/42";
  ASSERT_NE(kEndpoint.find(StalledLookup::kHost), std::string_view::npos);
  PluginDiagnostics diagnostics(config_with_endpoint(kEndpoint));
  diagnostics.retain_instance(normal_host(), false);
  diagnostics.report_gui_failure(diagnostics.instance(normal_host()),
                                 GuiFailureKind::creation_failed, "initial_show",
                                 zorv_clap_adapter::PluginError::invalid_state());
  ASSERT_TRUE(StalledLookup::wait_until_entered(10s));

  // The last release closes the client. The wait below only keeps a failing close from
  // hanging the test; the order is what counts: closed while the lookup still waits.
  auto closed = std::async(std::launch::async, [&] { diagnostics.release_instance(); });
  const bool closed_first = closed.wait_for(2s) == std::future_status::ready;
  const int lookups_waiting = StalledLookup::waiting();
  StalledLookup::release();
  closed.wait();
  EXPECT_TRUE(closed_first);
  EXPECT_EQ(lookups_waiting, 1);
  EXPECT_TRUE(logs.contains("Brimlet Sentry diagnostics did not finish shutting down in time"));
}

}  // namespace
}  // namespace quorvane_plugin_diagnostics
