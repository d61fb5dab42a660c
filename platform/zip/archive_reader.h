// Reads a ZIP archive held in memory: the entry list from the central directory, lookup by
// name, and an entry's whole content, stored or deflated, checked against its CRC-32 so that
// damaged data is refused rather than served. The bytes are borrowed, never copied, and must
// outlive the reader. A reader is immutable after open: any thread, concurrently.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "zip/error.h"

namespace zip {

// No entry larger than this is inflated: its size is recorded by the archive itself, and a
// damaged or hostile record must not make the reader allocate gigabytes.
inline constexpr uint64_t kMaxEntrySize = 256ull << 20;

enum class Method : uint16_t { Stored = 0, Deflated = 8 };

// One entry as the central directory records it.
struct EntryInfo {
  // The exact name bytes of the central directory ("assets/" for a folder entry).
  std::string_view name;
  // The method number as recorded; only Stored and Deflated can be read.
  uint16_t method = 0;
  uint16_t flags = 0;
  // MS-DOS date and time fields (1980-01-01 00:00 is date 0x0021, time 0).
  uint16_t dos_date = 0;
  uint16_t dos_time = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;

  bool is_directory() const { return !name.empty() && name.back() == '/'; }
};

// An entry whose local header, method and sizes have been checked, ready to be read.
class Entry {
 public:
  Entry(const EntryInfo& info, std::span<const uint8_t> data) : info_(info), data_(data) {}

  const EntryInfo& info() const { return info_; }
  // The whole uncompressed content. Corrupt when the data does not inflate to exactly the
  // recorded size or its CRC-32 differs from the recorded one.
  base::Result<std::vector<uint8_t>, Error> read() const;

 private:
  EntryInfo info_;
  std::span<const uint8_t> data_;
};

class ArchiveReader {
 public:
  // Reads the end record and the central directory. Malformed for bytes that are not an
  // archive (the message says what is wrong); Unsupported for ZIP64 and multi-disk archives.
  static base::Result<ArchiveReader, Error> open(std::span<const uint8_t> bytes);

  // Entries in central-directory order.
  const std::vector<EntryInfo>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }

  // The position of the entry with exactly this name; of repeated names, the last one.
  std::optional<size_t> find(std::string_view name) const;

  // Checks the entry's local header, method and sizes. NotFound for a position past the end
  // or an unknown name; Unsupported for encryption or another method; TooLarge beyond
  // kMaxEntrySize; Malformed when the records disagree with the bytes.
  base::Result<Entry, Error> open_entry(size_t index) const;
  base::Result<Entry, Error> open_entry(std::string_view name) const;

 private:
  ArchiveReader(std::span<const uint8_t> bytes, size_t central_directory_offset)
      : bytes_(bytes), central_directory_offset_(central_directory_offset) {}

  std::span<const uint8_t> bytes_;
  size_t central_directory_offset_;
  std::vector<EntryInfo> entries_;
  std::unordered_map<std::string_view, size_t> index_;
};

}  // namespace zip
