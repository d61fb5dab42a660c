/*
 * Checks which host and format pairs get the LUNA VST3 wrapper and which requests it lets through.
 * CountingLifecycle plays the wrapped object and counts what reaches it, while LogCapture collects
 * the log records. Comparing the returned pointer with the inner one tells a wrapped lifecycle
 * from one passed through.
 */
#include "zorv_pelvar_common/host_lifecycle.h"

#include <gtest/gtest.h>

#include "zorv_log/log_capture.h"

namespace zorv_pelvar_common {
namespace {

using zorv_clap_adapter::HostContext;
using zorv_clap_adapter::PluginFormat;
using zorv_host_context::DetectedHost;
using zorv_host_context::HostKind;

// Plain int counters are enough here because the tests make their requests from one thread.
struct CountingLifecycle final : zorv_clap_adapter::HostLifecycle {
  int restarts = 0, latency_changes = 0, processes = 0, callbacks = 0;
  void request_restart() override { ++restarts; }
  void request_latency_change(uint32_t) override { ++latency_changes; }
  void request_process() override { ++processes; }
  void request_callback() override { ++callbacks; }
};

HostContext context(HostKind kind, PluginFormat format) {
  DetectedHost host;
  host.name = "Host";
  host.kind = kind;
  return HostContext(host, format, {});
}

// Has to match the logged message character for character; where the literal is split does not
// matter, since adjacent pieces are joined.
constexpr const char* kSuppressed =
    "Suppressed a LUNA VST3 restart request to avoid a host assertion; latency, port layout, "
    "and settings requiring host reactivation remain pending until reactivation";

TEST(AdaptHostLifecycle, LunaThroughVst3HoldsBackRestartsAndLogsOnce) {
  zorv_log::LogCapture capture;
  auto inner = std::make_shared<CountingLifecycle>();
  auto adapted = adapt_host_lifecycle(context(HostKind::Luna, PluginFormat::Vst3), inner);
  ASSERT_NE(adapted, inner);

  adapted->request_restart();
  adapted->request_latency_change(64);
  adapted->request_restart();
  adapted->request_process();
  adapted->request_callback();

  EXPECT_EQ(inner->restarts, 0);
  EXPECT_EQ(inner->latency_changes, 0);
  EXPECT_EQ(inner->processes, 1);
  EXPECT_EQ(inner->callbacks, 1);
  const auto records = capture.take();
  // Two restarts and one latency change were held back, but they share one flag, so a single
  // record is left.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, zorv_log::Level::Info);
  EXPECT_EQ(records[0].target, "zorv_pelvar_common::host_lifecycle");
  EXPECT_EQ(records[0].message, kSuppressed);
}

TEST(AdaptHostLifecycle, OtherHostsAndFormatsPassThrough) {
  // Each pair meets just one half of the condition: LUNA with another format, or VST3 with another
  // host.
  const std::pair<HostKind, PluginFormat> cases[] = {
      {HostKind::Luna, PluginFormat::Clap},
      {HostKind::Luna, PluginFormat::Au},
      {HostKind::AbletonLive, PluginFormat::Vst3},
  };
  for (const auto& [kind, format] : cases) {
    auto inner = std::make_shared<CountingLifecycle>();
    auto adapted = adapt_host_lifecycle(context(kind, format), inner);
    EXPECT_EQ(adapted, inner);
  }
}

}  // namespace
}  // namespace zorv_pelvar_common
