#include "quorvane_help_document/write_if_changed.h"

#include "quorvane_product_data/atomic_file.h"

namespace quorvane_help_document {

base::Status<std::error_code> write_if_changed(const std::filesystem::path& path,
                                               std::string_view bytes) {
  using quorvane_product_data::AtName;
  // The guide lives in the temporary folder: whatever stands at a page's name that is not a
  // regular file of ours (a link, a FIFO) is never read through but replaced.
  auto existing = quorvane_product_data::read_whole_file(path, AtName::NeverFollow);
  if (existing.ok() && *existing == bytes) return base::ok_status<std::error_code>();
  if (!existing.ok() && existing.error() != std::errc::no_such_file_or_directory &&
      existing.error() != std::errc::too_many_symbolic_link_levels &&
      existing.error() != std::errc::invalid_argument) {
    return base::err(existing.error().error);
  }
  std::error_code ec;
  // Folders get the default mode 0777 less the umask, as the user's other files do.
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return base::err(ec);
  }
  return quorvane_product_data::replace_file(path, bytes, AtName::NeverFollow);
}

}  // namespace quorvane_help_document
