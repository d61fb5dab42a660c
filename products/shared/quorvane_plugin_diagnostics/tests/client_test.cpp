#include "quorvane_plugin_diagnostics/client.h"

#include <gtest/gtest.h>

#include <regex>

#include "diagnostics_fixture.h"
#include "quorvane_plugin_diagnostics/session_id.h"

namespace quorvane_plugin_diagnostics {
namespace {

using namespace testing;
using zorv_host_context::HostVersion;
using zorv_host_context::PluginFormat;

using Lines = std::vector<std::string>;

class ClientTest : public DiagnosticsTest {};

TEST_F(ClientTest, SessionLinesOpenAndCloseEachEpochWithOneSessionId) {
  PluginDiagnostics diagnostics(config_with_endpoint(kQuietEndpoint));
  const auto vst3_host = host_context("Bitwig Studio", zorv_host_context::HostKind::Unknown,
                                      HostVersion{5, 1}, PluginFormat::Vst3, "14.2");
  diagnostics.retain_instance(vst3_host, true);
  diagnostics.retain_instance(normal_host(), true);
  diagnostics.release_instance();
  diagnostics.release_instance();
  diagnostics.retain_instance(normal_host(), true);

  const std::string id = diagnostics.session_id();
  EXPECT_TRUE(std::regex_match(id, std::regex("br-[0-9a-f]+"))) << id;
  EXPECT_EQ(
      messages(),
      (Lines{"Brimlet session_header product=brimlet_pro stack=zorv plugin_version=1.0.2 "
             "host=Bitwig Studio host_version=5.1 plugin_format=vst3 target_os=linux "
             "target_arch=x86_64 os_version=14.2 diagnostic_session_id=" +
                 id + " session_epoch=1",
             "Brimlet session_end status=normal diagnostic_session_id=" + id + " session_epoch=1",
             "Brimlet session_header product=brimlet_pro stack=zorv plugin_version=1.0.2 "
             "host=Bitwig Studio host_version=unknown plugin_format=unknown target_os=linux "
             "target_arch=x86_64 os_version=unknown diagnostic_session_id=" +
                 id + " session_epoch=2"}));
}

TEST_F(ClientTest, InstancesAreNumberedFromOneAndNeverReused) {
  PluginDiagnostics diagnostics(config_with_endpoint(kQuietEndpoint));
  const auto host = host_context("REAPER", zorv_host_context::HostKind::Unknown, HostVersion{7},
                                 PluginFormat::Au);
  const DiagnosticsInstance first = diagnostics.instance(host);
  diagnostics.release_instance();  // nothing retained: only the underflow line
  const DiagnosticsInstance second = diagnostics.instance(normal_host());
  EXPECT_EQ(first.instance_id, 1u);
  EXPECT_EQ(second.instance_id, 2u);
  EXPECT_EQ(first.plugin_version, "1.0.2");
  EXPECT_EQ(first.diagnostic_session_id, diagnostics.session_id());
  EXPECT_EQ(first.host_tags,
            (DiagnosticHostTags{"REAPER", "7", "au", "linux", "unknown", "x86_64"}));
  const std::string id = diagnostics.session_id();
  EXPECT_EQ(messages(), (Lines{"code=instance.created instance=1 diagnostic_session_id=" + id +
                                   " host=REAPER format=au plugin_version=1.0.2",
                               "Brimlet Sentry diagnostics instance count underflow",
                               "code=instance.created instance=2 diagnostic_session_id=" + id +
                                   " host=Bitwig Studio format=unknown plugin_version=1.0.2"}));
}

TEST_F(ClientTest, ClientRunsExactlyWhileAConsentedInstanceLives) {
  PluginDiagnostics diagnostics(config_with_endpoint(kQuietEndpoint));
  EXPECT_TRUE(diagnostics.report_permission());      // opted out until an instance says otherwise
  diagnostics.apply_consent(false);                  // no instance: nothing starts
  diagnostics.retain_instance(normal_host(), true);  // the instance's own flag wins
  EXPECT_TRUE(diagnostics.report_permission());
  messages();

  diagnostics.apply_consent(false);
  EXPECT_EQ(messages(), Lines{"Brimlet Sentry diagnostics enabled"});
  EXPECT_FALSE(diagnostics.report_permission());
  diagnostics.retain_instance(normal_host(), false);  // already running: never restarted
  diagnostics.release_instance();
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(diagnostics.report_permission());

  diagnostics.apply_consent(true);
  EXPECT_EQ(messages(), Lines{"Brimlet Sentry diagnostics disabled"});
  EXPECT_TRUE(diagnostics.report_permission());

  diagnostics.apply_consent(false);
  diagnostics.release_instance();  // the last instance closes it
  const std::string id = diagnostics.session_id();
  EXPECT_EQ(messages(), (Lines{"Brimlet Sentry diagnostics enabled",
                               "Brimlet session_end status=normal diagnostic_session_id=" + id +
                                   " session_epoch=1",
                               "Brimlet Sentry diagnostics disabled"}));
  EXPECT_TRUE(diagnostics.report_permission());
}

TEST_F(ClientTest, OnlyExactlyZeroInTheKillSwitchKeepsTheClientFromStarting) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"0", false}, {"1", true},     {"", true},          {"00", true},
      {" 0", true}, {"false", true}, {std::nullopt, true}};
  for (const auto& [value, starts] : cases) {
    if (value)
      ::setenv("BRIMLET_SENTRY", value->c_str(), 1);
    else
      ::unsetenv("BRIMLET_SENTRY");
    PluginDiagnostics diagnostics(config_with_endpoint(kQuietEndpoint));
    diagnostics.retain_instance(normal_host(), false);
    EXPECT_EQ(diagnostics.report_permission(), !starts) << value.value_or("unset");
    diagnostics.release_instance();
  }
  // A value that is not UTF-8 is reported and counts as unset.
  ::setenv("BRIMLET_SENTRY", "\xff", 1);
  messages();
  EXPECT_FALSE(diagnostics_disabled_by_environment("BRIMLET_SENTRY", "Brimlet", false));
  EXPECT_TRUE(diagnostics_disabled_by_environment("BRIMLET_SENTRY", "Brimlet", true));
  EXPECT_EQ(messages(),
            Lines(2, "Brimlet environment variable BRIMLET_SENTRY is not valid Unicode"));
}

TEST_F(ClientTest, ValidationHostFollowsTheLatestInstance) {
  PluginDiagnostics diagnostics(config_with_endpoint(kQuietEndpoint));
  diagnostics.retain_instance(validation_host(), false);
  EXPECT_TRUE(diagnostics.report_permission());
  messages();
  diagnostics.retain_instance(normal_host(), false);  // starts it
  EXPECT_EQ(messages(), Lines{"Brimlet Sentry diagnostics enabled"});
  EXPECT_FALSE(diagnostics.report_permission());
  diagnostics.retain_instance(validation_host(), false);  // keeps it, but blocks reports
  EXPECT_TRUE(diagnostics.report_permission());
  EXPECT_TRUE(messages().empty());
}

TEST_F(ClientTest, EndpointIsTheBuildSettingUnlessTheEnvironmentOverridesIt) {
  {
    PluginDiagnostics diagnostics(config_with_endpoint(""));
    for (int i = 0; i < 2; ++i) {
      diagnostics.retain_instance(normal_host(), false);
      diagnostics.release_instance();
    }
    EXPECT_EQ(logs.count("Brimlet Sentry DSN is not configured"), 1u);
    EXPECT_TRUE(diagnostics.report_permission());
  }
  {
    PluginDiagnostics diagnostics(config_with_endpoint("https://example.io/42"));
    diagnostics.retain_instance(normal_host(), false);
    EXPECT_TRUE(logs.contains("Brimlet Sentry DSN is invalid"));
    EXPECT_TRUE(diagnostics.report_permission());
    diagnostics.release_instance();
  }
  const std::pair<std::string_view, bool> overrides[] = {{kQuietEndpoint, true}, {"", false}};
  for (const auto& [value, starts] : overrides) {
    ::setenv("BRIMLET_SENTRY_DSN", std::string(value).c_str(), 1);
    PluginDiagnostics diagnostics(config_with_endpoint(starts ? "" : kQuietEndpoint));
    diagnostics.retain_instance(normal_host(), false);
    EXPECT_EQ(diagnostics.report_permission(), !starts) << value;
    diagnostics.release_instance();
  }
}

TEST_F(ClientTest, SessionIdIsPrefixAndMillisecondsInHex) {
  using namespace std::chrono;
  EXPECT_EQ(diagnostic_session_id_at(
                "br", system_clock::time_point(milliseconds(0x18c0a1b2c3dLL) + microseconds(999))),
            "br-18c0a1b2c3d");
  messages();
  EXPECT_EQ(diagnostic_session_id_at("br", system_clock::time_point(-seconds(5))), "br-0");
  const auto records = logs.take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, zorv_log::Level::Error);
  EXPECT_TRUE(records[0].message.starts_with("System clock predates Unix epoch: "))
      << records[0].message;
}

}  // namespace
}  // namespace quorvane_plugin_diagnostics
