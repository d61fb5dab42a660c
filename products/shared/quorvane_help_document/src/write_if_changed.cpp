#include "quorvane_help_document/write_if_changed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_content.h"
#include "net/unique_fd.h"
#include "quorvane_product_data/atomic_file.h"

namespace quorvane_help_document {
namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Whether the file at `path` holds exactly `bytes`, read in pieces: a guide's fonts are
// megabytes, and a burst of help requests must not hold copies of them. The guide lives
// in the temporary folder: whatever stands at a page's name that is not a regular file of ours
// (a link, a FIFO) is never read through and counts as different, so that it is replaced.
base::Result<bool, std::error_code> holds_exactly(const std::filesystem::path& path,
                                                  std::string_view bytes) {
  net::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ELOOP) return false;
    return base::err(last_error());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::err(last_error());
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != bytes.size()) return false;
  return base::file_holds_exactly(fd.get(), bytes);
}

}  // namespace

base::Status<std::error_code> write_if_changed(const std::filesystem::path& path,
                                               std::string_view bytes) {
  auto same = holds_exactly(path, bytes);
  if (!same.ok()) return base::err(same.error());
  if (*same) return base::ok_status<std::error_code>();
  std::error_code ec;
  // Folders get the default mode 0777 less the umask, as the user's other files do.
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return base::err(ec);
  }
  return quorvane_product_data::replace_file(path, bytes,
                                             quorvane_product_data::AtName::NeverFollow);
}

}  // namespace quorvane_help_document
