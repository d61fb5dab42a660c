// Brimlet Pro's support file: its product name, support folder, manifest header and report
// folder variable around the product-independent builder. Worker-pool thread; blocks on I/O.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "pelvar_error/pelvar_error.h"
#include "quorvane_support_file/diagnostic_context.h"

namespace quorvane_support_file {

inline constexpr std::string_view kBrimletProductName = "Brimlet Pro";
// When set, its value is the only folder searched for host reports.
inline constexpr std::string_view kBrimletReportsDirVariable = "BRIMLET_HOST_DIAGNOSTIC_REPORTS_DIR";

// Writes "Brimlet Pro Support.zip" into the user's Brimlet Pro support folder, its manifest
// opening with "product=Brimlet Pro version=<plugin version>" and "diagnostic_context=<JSON>".
base::Result<std::filesystem::path, pelvar_error::PelvarError> create_brimlet_support_file(
    const DiagnosticContext& context);

}  // namespace quorvane_support_file
