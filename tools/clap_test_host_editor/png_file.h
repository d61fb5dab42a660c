// Writes an image as a PNG file (8-bit RGB, unfiltered rows, zlib-compressed). Any thread.
#pragma once

#include <string>

#include "base/result.h"
#include "clap_test_host_editor/editor_window.h"

namespace clap_test_host_editor {

base::Status<std::string> write_png(const std::string& path, const Image& image);

}  // namespace clap_test_host_editor
