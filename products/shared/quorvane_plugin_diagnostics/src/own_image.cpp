#include "quorvane_plugin_diagnostics/src/own_image.h"

#include <dlfcn.h>
#include <elf.h>
#include <fmt/format.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "zorv_host_context/system_context.h"

namespace quorvane_plugin_diagnostics {

namespace {

struct Search {
  uintptr_t address = 0;
  std::optional<OwnImage> found;
};

std::string gnu_build_id(const dl_phdr_info& info) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info.dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    const auto* cursor = reinterpret_cast<const uint8_t*>(info.dlpi_addr + segment.p_vaddr);
    const uint8_t* end = cursor + segment.p_memsz;
    while (cursor + sizeof(ElfW(Nhdr)) <= end) {
      const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(cursor);
      const uint8_t* name = cursor + sizeof(ElfW(Nhdr));
      const uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
      const uint8_t* next = desc + ((note->n_descsz + 3) & ~3u);
      if (next > end) break;
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
          std::equal(name, name + 4, reinterpret_cast<const uint8_t*>("GNU"))) {
        std::string hex;
        for (uint32_t k = 0; k < note->n_descsz; ++k) hex += fmt::format("{:02x}", desc[k]);
        return hex;
      }
      cursor = next;
    }
  }
  return {};
}

int visit(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  uintptr_t low = std::numeric_limits<uintptr_t>::max();
  uintptr_t high = 0;
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    const uintptr_t end = begin + segment.p_memsz;
    low = std::min(low, begin);
    high = std::max(high, end);
    holds = holds || (search->address >= begin && search->address < end);
  }
  if (!holds) return 0;
  OwnImage image;
  image.start = low;
  image.end = high;
  image.build_id = gnu_build_id(*info);
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') image.path = info->dlpi_name;
  search->found = std::move(image);
  return 1;
}

}  // namespace

std::optional<OwnImage> find_own_image() {
  Search search;
  search.address = reinterpret_cast<uintptr_t>(&find_own_image);
  dl_iterate_phdr(visit, &search);
  if (search.found && search.found->path.empty()) {
    // The main program has no name in the loader's list.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&find_own_image), &info) != 0 && info.dli_fname)
      search.found->path = info.dli_fname;
  }
  return search.found;
}

std::string elf_debug_id(std::string_view build_id_hex) {
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < bytes.size() && 2 * i + 1 < build_id_hex.size(); ++i) {
    const char* pair = build_id_hex.data() + 2 * i;
    std::from_chars(pair, pair + 2, bytes[i], 16);
  }
  std::reverse(bytes.begin(), bytes.begin() + 4);
  std::reverse(bytes.begin() + 4, bytes.begin() + 6);
  std::reverse(bytes.begin() + 6, bytes.begin() + 8);
  std::string hex;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02x}", bytes[i]);
  }
  return hex;
}

json::Value OwnImage::debug_image() const {
  json::Object image;
  image.set("type", "elf");
  image.set("code_file", path);
  image.set("image_addr", fmt::format("0x{:x}", start));
  image.set("image_size", static_cast<uint64_t>(end - start));
  if (!build_id.empty()) {
    image.set("debug_id", elf_debug_id(build_id));
    image.set("code_id", build_id);
  }
  image.set("arch", zorv_host_context::SystemContext::kBuildArch);
  return image;
}

}  // namespace quorvane_plugin_diagnostics
