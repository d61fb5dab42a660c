// The content key that names a guide's folder: every version of the guide lands in a folder of
// its own, so an older plug-in running beside a newer one never overwrites its pages. Pure;
// any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "quorvane_help_document/help_file.h"

namespace quorvane_help_document {

// SipHash-1-3 with both keys 0 over: the file count (64-bit little-endian), then per file its
// name, one byte 0xFF, its length (64-bit little-endian) and its bytes.
uint64_t content_hash(std::span<const HelpFile> files);

// The hash as exactly 16 lowercase hexadecimal digits.
std::string content_key(std::span<const HelpFile> files);

}  // namespace quorvane_help_document
