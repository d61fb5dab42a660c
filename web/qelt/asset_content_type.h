// The Content-Type under which the web view's asset scheme serves a file, from the extension
// of the file's path. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace qelt {

// The type for the extension of the path's last component ("application/octet-stream" when
// there is none or the table lacks it), with "; charset=utf-8" after textual types.
std::string asset_content_type(std::string_view path);

}  // namespace qelt
