#include "settings/product_folders.h"

#include <string>

#include "quorvane_product_data/product_data.h"

namespace brimlet_core_device::settings {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

base::Result<std::filesystem::path, PelvarError> resolve_brimlet_product_data_dir() {
  auto dir = quorvane_product_data::product_data_dir(kProductFolderName);
  if (!dir) return base::err(PelvarError(StatusCode::Internal, std::string(kUnresolvedUserDirMessage)));
  return *dir;
}

base::Result<std::filesystem::path, PelvarError> brimlet_global_settings_path() {
  auto file = quorvane_product_data::settings_file(kProductFolderName);
  if (!file) return base::err(PelvarError(StatusCode::Internal, std::string(kUnresolvedUserDirMessage)));
  return *file;
}

std::filesystem::path brimlet_temporary_storage_dir() {
  return quorvane_product_data::process_temporary_dir() / quorvane_product_data::kMakerFolderName /
         kProductFolderName;
}

}  // namespace brimlet_core_device::settings
