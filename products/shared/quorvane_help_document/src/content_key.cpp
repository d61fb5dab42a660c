#include "quorvane_help_document/content_key.h"

#include <fmt/format.h>

#include "siphash13.h"

namespace quorvane_help_document {

uint64_t content_hash(std::span<const HelpFile> files) {
  SipHasher13 hasher(0, 0);
  hasher.write_u64_le(files.size());
  for (const HelpFile& file : files) {
    hasher.write(file.name);
    hasher.write(std::string_view("\xFF", 1));
    hasher.write_u64_le(file.bytes.size());
    hasher.write(file.bytes);
  }
  return hasher.finish();
}

std::string content_key(std::span<const HelpFile> files) {
  return fmt::format("{:016x}", content_hash(files));
}

}  // namespace quorvane_help_document
