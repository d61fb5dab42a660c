#include "quorvane_plugin_diagnostics/host_tags.h"

#include <fmt/format.h>

namespace quorvane_plugin_diagnostics {

namespace {

std::string host_version_text(const std::optional<zorv_host_context::HostVersion>& version) {
  if (!version) return "unknown";
  if (version->minor) return fmt::format("{}.{}", version->major, *version->minor);
  return fmt::format("{}", version->major);
}

std::string_view plugin_format_text(zorv_host_context::PluginFormat format) {
  switch (format) {
    case zorv_host_context::PluginFormat::Vst3:
      return "vst3";
    case zorv_host_context::PluginFormat::Au:
      return "au";
    case zorv_host_context::PluginFormat::Aax:
      return "aax";
    case zorv_host_context::PluginFormat::Clap:
      break;
  }
  return "unknown";
}

}  // namespace

DiagnosticHostTags diagnostic_host_tags(const zorv_host_context::HostContext& host_context) {
  const zorv_host_context::DetectedHost host = host_context.host();
  const zorv_host_context::SystemContext& system = host_context.system();
  return DiagnosticHostTags{
      .host_name = host.name,
      .host_version = host_version_text(host.version),
      .plugin_format = std::string(plugin_format_text(host_context.format())),
      .os_name = std::string(system.os_name),
      .os_version = system.os_version.value_or("unknown"),
      .os_arch = std::string(system.os_arch),
  };
}

}  // namespace quorvane_plugin_diagnostics
