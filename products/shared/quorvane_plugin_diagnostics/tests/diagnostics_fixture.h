// What the diagnostics tests share: host contexts of a normal and a validation host, a
// diagnostics object of its own per test with Brimlet's constants and a chosen endpoint,
// and an environment without the diagnostics variables.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "quorvane_plugin_diagnostics/client.h"
#include "zorv_log/log_capture.h"

namespace quorvane_plugin_diagnostics::testing {

inline zorv_host_context::HostContext host_context(
    std::string name, zorv_host_context::HostKind kind = zorv_host_context::HostKind::Unknown,
    std::optional<zorv_host_context::HostVersion> version = std::nullopt,
    zorv_host_context::PluginFormat format = zorv_host_context::PluginFormat::Clap,
    std::optional<std::string> os_version = std::nullopt) {
  zorv_host_context::DetectedHost detected;
  detected.name = std::move(name);
  detected.kind = kind;
  detected.version = version;
  zorv_host_context::SystemContext system;
  system.os_name = "linux";
  system.os_arch = "x86_64";
  system.os_version = std::move(os_version);
  return zorv_host_context::HostContext(detected, format, system);
}

inline zorv_host_context::HostContext normal_host() { return host_context("Bitwig Studio"); }
inline zorv_host_context::HostContext validation_host() {
  return host_context("pluginval", zorv_host_context::HostKind::Pluginval);
}

// An endpoint that parses; no test sends to it.
inline constexpr std::string_view kQuietEndpoint = "https://public@127.0.0.1:9/42";

inline DiagnosticsProductConfig config_with_endpoint(std::string_view endpoint) {
  DiagnosticsProductConfig config = brimlet_diagnostics_config();
  config.endpoint = endpoint;
  return config;
}

class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("BRIMLET_SENTRY");
    ::unsetenv("BRIMLET_SENTRY_DSN");
    for (const char* proxy : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
      ::unsetenv(proxy);
    logs.take();
  }

  // Messages logged since the last call, in order.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& record : logs.take()) out.push_back(record.message);
    return out;
  }

  zorv_log::LogCapture logs;
};

}  // namespace quorvane_plugin_diagnostics::testing
