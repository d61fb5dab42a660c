// Where a download is written: a name in the download folder that nothing uses yet, made from
// the name the page suggests. Any thread but the audio thread (it looks at the file system).
#pragma once

#include <filesystem>
#include <string_view>

namespace sylk {

// `directory` joined with the last component of `suggested_name`; while something exists
// there (a dangling link counts), "stem (n)extension" with n = 1, 2, ..., where the stem is
// the name up to its first "." and the extension the rest from that "." ("report.final.pdf"
// gives "report (1).final.pdf", ".profile" gives " (1).profile").
std::filesystem::path free_download_path(const std::filesystem::path& directory,
                                         std::string_view suggested_name);

}  // namespace sylk
