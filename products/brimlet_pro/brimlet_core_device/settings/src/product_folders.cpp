#include "settings/product_folders.h"

#include <string>

#include "quorvane_product_data/product_data.h"
#include "user_dirs/user_dirs.h"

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

base::Result<std::filesystem::path, PelvarError> brimlet_temporary_storage_dir() {
  auto temp = user_dirs::per_user_temp_dir();
  if (!temp.ok()) {
    return base::err(PelvarError(StatusCode::Internal,
                                 "No private temporary folder: " + temp.error()));
  }
  return *temp / user_dirs::kMakerFolderName / kProductFolderName;
}

}  // namespace brimlet_core_device::settings
