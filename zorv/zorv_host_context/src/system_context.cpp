#include "zorv_host_context/system_context.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

namespace zorv_host_context {
namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// The version file is a few hundred bytes; anything far larger is not it.
constexpr std::uintmax_t kMaxPlistBytes = 1 << 20;

}  // namespace

std::optional<std::string> read_os_version(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > kMaxPlistBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() > kMaxPlistBytes) return std::nullopt;

  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  plist_t entry = plist_dict_get_item(root.get(), "ProductVersion");
  if (!entry || plist_get_node_type(entry) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(entry, &value);
  if (!value) return std::nullopt;
  std::string version(value);
  std::free(value);
  if (version.empty()) return std::nullopt;
  return version;
}

SystemContext SystemContext::detect() {
  // A function-local static: concurrent first callers wait for the one reader.
  static const std::optional<std::string> cached =
      read_os_version(std::filesystem::path(std::string(kSystemVersionPlistPath)));
  SystemContext context;
  context.os_version = cached;
  return context;
}

}  // namespace zorv_host_context
