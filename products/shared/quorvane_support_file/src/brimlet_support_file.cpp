#include "quorvane_support_file/brimlet_support_file.h"

#include <fmt/format.h>

#include "quorvane_support_file/support_file.h"

namespace quorvane_support_file {

base::Result<std::filesystem::path, pelvar_error::PelvarError> create_brimlet_support_file(
    const DiagnosticContext& context) {
  // The JSON writer cannot fail: every value here is a number or a text.
  const std::string context_json = diagnostic_context_json(context);
  auto folder = user_cache_support_dir(kBrimletProductName);
  if (!folder) return base::err(std::move(folder).error());
  return create_support_file(SupportFileRequest{
      .folder = std::move(*folder),
      .header_lines = {fmt::format("product={} version={}", kBrimletProductName,
                                   context.plugin_version),
                       fmt::format("diagnostic_context={}", context_json)},
      .product_name = std::string(kBrimletProductName),
      .reports_dir_variable = std::string(kBrimletReportsDirVariable),
  });
}

}  // namespace quorvane_support_file
