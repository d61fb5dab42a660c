#include "quorvane_product_data/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace quorvane_product_data {

base::Status<std::string> check_folder_is_ours(const std::filesystem::path& folder) {
  std::error_code ec;
  // Symbolic links resolved first: what counts is where the files really go.
  const std::filesystem::path real = std::filesystem::canonical(folder, ec);
  if (ec) return base::err(folder.string() + ": " + ec.message());
  const uid_t me = geteuid();
  std::filesystem::path current = real;
  while (true) {
    struct stat st {};
    if (::stat(current.c_str(), &st) != 0) {
      return base::err(current.string() + ": " + std::generic_category().message(errno));
    }
    if (!S_ISDIR(st.st_mode)) return base::err(current.string() + " is not a folder");
    const bool others_write = (st.st_mode & S_IWOTH) != 0;
    if (st.st_uid == 0) {
      // A shared root folder such as /tmp is fine when sticky: nobody can move our entries.
      const bool shared_write = (st.st_mode & (S_IWOTH | S_IWGRP)) != 0;
      if (shared_write && (st.st_mode & S_ISVTX) == 0) {
        return base::err(current.string() + " is writable by other users");
      }
    } else if (st.st_uid == me) {
      if (others_write) return base::err(current.string() + " is writable by other users");
    } else {
      return base::err(current.string() + " belongs to another user");
    }
    const std::filesystem::path parent = current.parent_path();
    if (parent.empty() || parent == current) break;
    current = parent;
  }
  return base::ok_status<std::string>();
}

}  // namespace quorvane_product_data
