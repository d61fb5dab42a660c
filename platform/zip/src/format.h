// The ZIP records this module reads and writes: signatures, fixed sizes and the little-endian
// field access shared by the reader and the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zip::format {

inline constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr uint32_t kEndOfCentralDirectorySignature = 0x06054b50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndOfCentralDirectorySize = 22;
inline constexpr size_t kZip64LocatorSize = 20;
inline constexpr size_t kMaxCommentSize = 0xffff;

// Where the CRC-32 and the two sizes sit in a local header; the writer fills them in last.
inline constexpr size_t kLocalHeaderCrcOffset = 14;

// General-purpose flags.
inline constexpr uint16_t kFlagEncrypted = 1u << 0;
inline constexpr uint16_t kFlagStrongEncryption = 1u << 6;
inline constexpr uint16_t kFlagUtf8Name = 1u << 11;

// "Version needed to extract" 2.0: deflate.
inline constexpr uint16_t kVersion20 = 20;
// "Version made by": a Unix host, so that extracting tools take names flagged UTF-8 as UTF-8
// (for an MS-DOS host Info-ZIP converts them from a DOS code page) and read the attributes.
inline constexpr uint16_t kMadeByUnix = (3u << 8) | kVersion20;
// A plain regular file, readable by everyone: the source files' own permissions are not carried.
inline constexpr uint32_t kRegularFileAttributes = 0100644u << 16;

// A 32-bit field holding this means the real value is in a ZIP64 record.
inline constexpr uint32_t kZip64Marker32 = 0xffffffff;
inline constexpr uint16_t kZip64Marker16 = 0xffff;

inline uint16_t read16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline uint32_t read32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

inline void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v));
  put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace zip::format
