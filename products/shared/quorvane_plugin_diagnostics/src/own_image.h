// The one loaded binary reports describe: the image holding this code (the plug-in bundle,
// or a test executable that links the library). Other libraries of the host process are not
// listed: they say nothing about our code and would tell what else the user runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/value.h"

namespace quorvane_plugin_diagnostics {

struct OwnImage {
  std::string path;
  uintptr_t start = 0;   // lowest loaded address
  uintptr_t end = 0;     // one past the highest
  std::string build_id;  // hexadecimal, empty when the image has none

  bool contains(uintptr_t address) const { return address >= start && address < end; }
  // The service's debug image record ("type" "elf", code_file, image_addr, image_size,
  // debug_id and code_id when there is a build id, arch).
  json::Value debug_image() const;
};

// Read from the loader's tables; none when this code's image cannot be found.
std::optional<OwnImage> find_own_image();

// The service's debug id of an ELF build id: its first 16 bytes (zero-padded) as a GUID
// whose first three fields are little-endian.
std::string elf_debug_id(std::string_view build_id_hex);

}  // namespace quorvane_plugin_diagnostics
