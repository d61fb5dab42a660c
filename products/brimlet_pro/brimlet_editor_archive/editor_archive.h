// The editor archive linked into the bundle: one ZIP with the editor page at its top
// (index.html is the start page), its fonts under fonts/ and a copy of the user guide under
// help/. Read-only bytes in the bundle's own image; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace brimlet_editor_archive {

std::span<const uint8_t> editor_archive();

}  // namespace brimlet_editor_archive
