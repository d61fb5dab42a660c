#include "zip/archive_reader.h"

#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>

#include "zip/src/format.h"

namespace zip {
namespace {

using namespace format;

Error error(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

Error malformed(std::string_view what) {
  return error(ErrorKind::Malformed, fmt::format("not a readable ZIP archive: {}", what));
}

// The end record is the last 22 bytes unless a comment follows it; the comment's recorded
// length must reach exactly to the end, which rules out signature bytes inside the comment.
std::optional<size_t> find_end_record(std::span<const uint8_t> bytes) {
  if (bytes.size() < kEndOfCentralDirectorySize) return std::nullopt;
  const size_t last = bytes.size() - kEndOfCentralDirectorySize;
  const size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
  for (size_t at = last + 1; at-- > first;) {
    if (read32(bytes, at) == kEndOfCentralDirectorySignature &&
        at + kEndOfCentralDirectorySize + read16(bytes, at + 20) == bytes.size()) {
      return at;
    }
  }
  return std::nullopt;
}

}  // namespace

base::Result<ArchiveReader, Error> ArchiveReader::open(std::span<const uint8_t> bytes) {
  const std::optional<size_t> end = find_end_record(bytes);
  if (!end) return base::err(malformed("no end of central directory record"));
  const size_t e = *end;
  const uint16_t disk = read16(bytes, e + 4);
  const uint16_t directory_disk = read16(bytes, e + 6);
  const uint16_t entries_on_disk = read16(bytes, e + 8);
  const uint16_t entry_count = read16(bytes, e + 10);
  const uint32_t directory_size = read32(bytes, e + 12);
  const uint32_t directory_offset = read32(bytes, e + 16);
  if ((e >= kZip64LocatorSize && read32(bytes, e - kZip64LocatorSize) == kZip64LocatorSignature) ||
      entry_count == kZip64Marker16 || directory_size == kZip64Marker32 ||
      directory_offset == kZip64Marker32) {
    return base::err(error(ErrorKind::Unsupported, "ZIP64 archives are not supported"));
  }
  if (disk != 0 || directory_disk != 0 || entries_on_disk != entry_count) {
    return base::err(error(ErrorKind::Unsupported, "archives on several disks are not supported"));
  }
  if (uint64_t{directory_offset} + directory_size > e) {
    return base::err(malformed("the central directory lies outside the archive"));
  }

  ArchiveReader reader(bytes, directory_offset);
  reader.entries_.reserve(entry_count);
  const std::span<const uint8_t> directory = bytes.subspan(directory_offset, directory_size);
  size_t at = 0;
  for (uint16_t i = 0; i < entry_count; ++i) {
    if (at + kCentralHeaderSize > directory.size() ||
        read32(directory, at) != kCentralHeaderSignature) {
      return base::err(malformed(fmt::format("central directory record {} is missing", i)));
    }
    const size_t name_size = read16(directory, at + 28);
    const size_t record_size =
        kCentralHeaderSize + name_size + read16(directory, at + 30) + read16(directory, at + 32);
    if (at + record_size > directory.size()) {
      return base::err(malformed(fmt::format("central directory record {} is cut short", i)));
    }
    EntryInfo info;
    info.flags = read16(directory, at + 8);
    info.method = read16(directory, at + 10);
    info.dos_time = read16(directory, at + 12);
    info.dos_date = read16(directory, at + 14);
    info.crc32 = read32(directory, at + 16);
    info.compressed_size = read32(directory, at + 20);
    info.uncompressed_size = read32(directory, at + 24);
    info.local_header_offset = read32(directory, at + 42);
    const auto* name = reinterpret_cast<const char*>(directory.data() + at + kCentralHeaderSize);
    info.name = std::string_view(name, name_size);
    if (info.compressed_size == kZip64Marker32 || info.uncompressed_size == kZip64Marker32 ||
        info.local_header_offset == kZip64Marker32) {
      return base::err(error(ErrorKind::Unsupported, "ZIP64 archives are not supported"));
    }
    reader.index_.insert_or_assign(info.name, reader.entries_.size());
    reader.entries_.push_back(info);
    at += record_size;
  }
  return reader;
}

std::optional<size_t> ArchiveReader::find(std::string_view name) const {
  const auto it = index_.find(name);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

base::Result<Entry, Error> ArchiveReader::open_entry(std::string_view name) const {
  const std::optional<size_t> index = find(name);
  if (!index) return base::err(error(ErrorKind::NotFound, fmt::format("no entry named '{}'", name)));
  return open_entry(*index);
}

base::Result<Entry, Error> ArchiveReader::open_entry(size_t index) const {
  if (index >= entries_.size()) {
    return base::err(error(ErrorKind::NotFound, fmt::format("no entry at position {}", index)));
  }
  const EntryInfo& info = entries_[index];
  if ((info.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0) {
    return base::err(error(ErrorKind::Unsupported,
                           fmt::format("entry '{}' is encrypted", info.name)));
  }
  if (info.method != static_cast<uint16_t>(Method::Stored) &&
      info.method != static_cast<uint16_t>(Method::Deflated)) {
    return base::err(error(ErrorKind::Unsupported,
                           fmt::format("entry '{}' uses compression method {}", info.name,
                                       info.method)));
  }
  if (info.uncompressed_size > kMaxEntrySize) {
    return base::err(error(ErrorKind::TooLarge,
                           fmt::format("entry '{}' is {} bytes, more than {} are not read",
                                       info.name, info.uncompressed_size, kMaxEntrySize)));
  }
  if (info.method == static_cast<uint16_t>(Method::Stored) &&
      info.compressed_size != info.uncompressed_size) {
    return base::err(malformed(fmt::format("stored entry '{}' has two sizes", info.name)));
  }
  // Entry data lies before the central directory; nothing is read past it.
  const std::span<const uint8_t> before_directory = bytes_.first(central_directory_offset_);
  const uint64_t header = info.local_header_offset;
  if (header + kLocalHeaderSize > before_directory.size() ||
      read32(before_directory, header) != kLocalHeaderSignature) {
    return base::err(malformed(fmt::format("entry '{}' has no local header", info.name)));
  }
  const uint64_t data_start = header + kLocalHeaderSize + read16(before_directory, header + 26) +
                              read16(before_directory, header + 28);
  if (data_start + info.compressed_size > before_directory.size()) {
    return base::err(malformed(fmt::format("entry '{}' runs past its data", info.name)));
  }
  return Entry(info, before_directory.subspan(data_start, info.compressed_size));
}

base::Result<std::vector<uint8_t>, Error> Entry::read() const {
  std::vector<uint8_t> content(info_.uncompressed_size);
  if (info_.method == static_cast<uint16_t>(Method::Stored)) {
    std::copy(data_.begin(), data_.end(), content.begin());
  } else {
    z_stream stream{};
    // Raw deflate: ZIP entries carry no zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
      return base::err(error(ErrorKind::Corrupt, "the inflater could not start"));
    }
    stream.next_in = const_cast<Bytef*>(data_.data());
    stream.avail_in = static_cast<uInt>(data_.size());
    // zlib refuses a null output pointer even when there is nothing to write.
    uint8_t no_room = 0;
    stream.next_out = content.empty() ? &no_room : content.data();
    stream.avail_out = static_cast<uInt>(content.size());
    // The output room is exactly the recorded size: data that inflates to more stops short of
    // the stream's end and is refused like data that inflates to less.
    const int status = inflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced != content.size()) {
      return base::err(error(ErrorKind::Corrupt, fmt::format("entry '{}' has damaged data",
                                                             info_.name)));
    }
  }
  const uLong crc = crc32_z(crc32(0, nullptr, 0), content.data(), content.size());
  if (crc != info_.crc32) {
    return base::err(error(ErrorKind::Corrupt,
                           fmt::format("entry '{}' fails its CRC-32 check", info_.name)));
  }
  return content;
}

}  // namespace zip
