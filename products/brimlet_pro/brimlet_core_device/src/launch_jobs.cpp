#include "brimlet_core_device/launch_jobs.h"

#include <fmt/format.h>

#include "process_launch/default_handler.h"
#include "quorvane_support_file/brimlet_support_file.h"

namespace brimlet_core_device {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

base::Status<std::string> open_parent_folder(process_launch::ProgramLauncher& launcher,
                                             const std::filesystem::path& file) {
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : file;
  return process_launch::open_with_default_handler(launcher, folder.string());
}

quorvane_support_file::DiagnosticContext support_file_context(
    const quorvane_plugin_diagnostics::DiagnosticsInstance& instance) {
  const auto& tags = instance.host_tags;
  return quorvane_support_file::DiagnosticContext{
      .instance_id = instance.instance_id,
      .plugin_version = instance.plugin_version,
      .session_id = instance.diagnostic_session_id,
      .host = tags.host_name,
      .host_version = tags.host_version,
      .plugin_format = tags.plugin_format,
      .os = tags.os_name,
      .os_version = tags.os_version,
      .arch = tags.os_arch,
  };
}

base::Result<std::filesystem::path, PelvarError> generate_support_file(
    process_launch::ProgramLauncher& launcher,
    const quorvane_plugin_diagnostics::DiagnosticsInstance& instance) {
  auto archive = quorvane_support_file::create_brimlet_support_file(support_file_context(instance));
  if (!archive.ok()) return base::err(std::move(archive).error());
  auto opened = open_parent_folder(launcher, *archive);
  if (!opened.ok()) {
    return base::err(PelvarError(StatusCode::Internal,
                                 fmt::format("Failed to open Brimlet support file folder: {}: {}",
                                             archive->string(), opened.error())));
  }
  return std::move(archive).value();
}

base::Status<PelvarError> open_product_page(process_launch::ProgramLauncher& launcher,
                                            const std::string& address) {
  auto opened = process_launch::open_with_default_handler(launcher, address);
  if (!opened.ok()) {
    return base::err(PelvarError(
        StatusCode::Internal,
        fmt::format("Failed to open Brimlet product page: {}: {}", address, opened.error())));
  }
  return base::Unit{};
}

base::Status<PelvarError> open_help_document(
    process_launch::ProgramLauncher& launcher,
    const quorvane_help_document::EmbeddedHelpDocument& document,
    const base::Result<std::filesystem::path, quorvane_help_document::HelpDocumentError>& guide,
    std::string_view page, const std::optional<quorvane_help_document::HelpSection>& section) {
  const auto not_extracted = [&](const quorvane_help_document::HelpDocumentError& error) {
    return base::err(PelvarError(
        StatusCode::Internal,
        fmt::format("Failed to extract {} user guide: {}", document.folder_name, error.message)));
  };
  if (!guide.ok()) return not_extracted(guide.error());
  auto target = document.write_target(*guide, page, section);
  if (!target.ok()) return not_extracted(target.error());
  auto opened = process_launch::open_with_default_handler(launcher, target->string());
  if (!opened.ok()) {
    return base::err(PelvarError(
        StatusCode::Internal, fmt::format("Failed to open {} user guide: {}: {}",
                                          document.folder_name, target->string(), opened.error())));
  }
  return base::Unit{};
}

}  // namespace brimlet_core_device
