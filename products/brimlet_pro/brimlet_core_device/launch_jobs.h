// The device's jobs that end by opening something with the desktop's default handler: the
// support file's folder, the product's web page and the user guide. Blocking; each runs once on
// a worker-pool thread with copies of all it uses and touches no device state, and runs also
// when its request was dropped first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "pelvar_error/pelvar_error.h"
#include "process_launch/program_launcher.h"
#include "quorvane_help_document/help_document.h"
#include "quorvane_help_document/help_section.h"
#include "quorvane_plugin_diagnostics/diagnostics_instance.h"
#include "quorvane_support_file/diagnostic_context.h"

namespace brimlet_core_device {

// Opens the folder that holds `file` (the path itself when it has no parent).
base::Status<std::string> open_parent_folder(process_launch::ProgramLauncher& launcher,
                                             const std::filesystem::path& file);

// What the support file's manifest records of the instance: its diagnostics record's identity
// and host tags.
quorvane_support_file::DiagnosticContext support_file_context(
    const quorvane_plugin_diagnostics::DiagnosticsInstance& instance);

// Builds the support archive and opens its folder; answers the archive's path. The builder's
// errors pass unchanged; a launch failure is INTERNAL "Failed to open Brimlet support file
// folder: {}: {}" (the archive's path and the launch error), the archive staying on disk.
base::Result<std::filesystem::path, pelvar_error::PelvarError> generate_support_file(
    process_launch::ProgramLauncher& launcher,
    const quorvane_plugin_diagnostics::DiagnosticsInstance& instance);

// INTERNAL "Failed to open Brimlet product page: {}: {}" (the address, the launch error).
base::Status<pelvar_error::PelvarError> open_product_page(process_launch::ProgramLauncher& launcher,
                                                          const std::string& address);

// Opens `page` (or a jump page to the section, written beside it) of the guide written out
// into `guide`'s folder, or fails with the reason it could not be written. INTERNAL "Failed to
// extract {} user guide: {}" or "Failed to open {} user guide: {}: {}" (the guide's folder name,
// the path, the launch error).
base::Status<pelvar_error::PelvarError> open_help_document(
    process_launch::ProgramLauncher& launcher,
    const quorvane_help_document::EmbeddedHelpDocument& document,
    const base::Result<std::filesystem::path, quorvane_help_document::HelpDocumentError>& guide,
    std::string_view page, const std::optional<quorvane_help_document::HelpSection>& section);

}  // namespace brimlet_core_device
