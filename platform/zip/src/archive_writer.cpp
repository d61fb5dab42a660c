#include "zip/archive_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "zip/src/format.h"

namespace zip {
namespace {

using namespace format;

// 1980-01-01 00:00, the earliest time the MS-DOS fields hold.
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr uint16_t kDosTime = 0;
constexpr size_t kBufferSize = 64 * 1024;
// zlib counts input in 32-bit units.
constexpr size_t kMaxChunk = 1u << 30;

Error error(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

Error io_error(std::string_view what) {
  return error(ErrorKind::Io, fmt::format("{}: {}", what, std::strerror(errno)));
}

uint16_t name_flags(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return kFlagUtf8Name;
  }
  return 0;
}

struct CentralRecord {
  std::string name;
  uint16_t flags = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
};

// The run of fields that local and central headers share, from "version needed" to the
// extra field's length (none is written).
void put_shared_fields(std::vector<uint8_t>& out, const CentralRecord& r) {
  put16(out, kVersion20);
  put16(out, r.flags);
  put16(out, static_cast<uint16_t>(Z_DEFLATED));
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, r.crc32);
  put32(out, r.compressed_size);
  put32(out, r.uncompressed_size);
  put16(out, static_cast<uint16_t>(r.name.size()));
  put16(out, 0);
}

}  // namespace

struct ArchiveWriter::State {
  ~State() {
    if (deflating) deflateEnd(&stream);
    if (fd >= 0) ::close(fd);
  }

  base::Status<Error> fail(Error e) {
    failed = true;
    return base::err(std::move(e));
  }

  base::Status<Error> usable() const {
    if (failed) return base::err(error(ErrorKind::InvalidState, "the archive writer failed earlier"));
    if (fd < 0) return base::err(error(ErrorKind::InvalidState, "the archive is finished"));
    return base::Unit{};
  }

  base::Status<Error> flush_buffer() {
    size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(io_error("writing the archive"));
      }
      done += static_cast<size_t>(n);
    }
    offset += buffer.size();
    buffer.clear();
    return base::Unit{};
  }

  base::Status<Error> put(const std::vector<uint8_t>& bytes) {
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    if (buffer.size() >= kBufferSize) return flush_buffer();
    return base::Unit{};
  }

  uint64_t position() const { return offset + buffer.size(); }

  // Runs the deflater over the input it holds, sending its output through the buffer.
  base::Status<Error> deflate_input(int mode) {
    int status = Z_OK;
    do {
      const size_t used = buffer.size();
      buffer.resize(kBufferSize);
      stream.next_out = buffer.data() + used;
      stream.avail_out = static_cast<uInt>(kBufferSize - used);
      status = deflate(&stream, mode);
      buffer.resize(kBufferSize - stream.avail_out);
      if (status == Z_STREAM_ERROR) return fail(error(ErrorKind::Io, "the deflater failed"));
      if (buffer.size() == kBufferSize) BASE_TRY(flush_buffer());
    } while (mode == Z_FINISH ? status != Z_STREAM_END
                              : (stream.avail_in > 0 || stream.avail_out == 0));
    return base::Unit{};
  }

  base::Status<Error> end_entry() {
    if (!deflating) return base::Unit{};
    BASE_TRY(deflate_input(Z_FINISH));
    CentralRecord& record = records.back();
    const uint64_t compressed = stream.total_out;
    deflateEnd(&stream);
    deflating = false;
    if (compressed > kZip64Marker32 - 1) {
      return fail(error(ErrorKind::TooLarge,
                        fmt::format("entry '{}' compresses to more than 4 GiB", record.name)));
    }
    record.compressed_size = static_cast<uint32_t>(compressed);
    record.crc32 = static_cast<uint32_t>(crc);
    record.uncompressed_size = static_cast<uint32_t>(entry_size);
    // The sizes are known only now: write them into the entry's local header, which is on
    // disk once the buffer is out.
    BASE_TRY(flush_buffer());
    std::vector<uint8_t> fields;
    put32(fields, record.crc32);
    put32(fields, record.compressed_size);
    put32(fields, record.uncompressed_size);
    const off_t at = static_cast<off_t>(record.local_header_offset + kLocalHeaderCrcOffset);
    if (::pwrite(fd, fields.data(), fields.size(), at) != static_cast<ssize_t>(fields.size())) {
      return fail(io_error("writing the archive"));
    }
    return base::Unit{};
  }

  int fd = -1;
  uint64_t offset = 0;  // bytes written to the file
  std::vector<uint8_t> buffer;
  std::vector<CentralRecord> records;
  std::unordered_set<std::string> names;
  // The entry being written.
  z_stream stream{};
  bool deflating = false;
  uLong crc = 0;
  uint64_t entry_size = 0;
  bool failed = false;
};

ArchiveWriter::ArchiveWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveWriter::ArchiveWriter(ArchiveWriter&&) noexcept = default;
ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&&) noexcept = default;
ArchiveWriter::~ArchiveWriter() = default;

base::Result<ArchiveWriter, Error> ArchiveWriter::create(const std::filesystem::path& path) {
  auto state = std::make_unique<State>();
  state->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (state->fd < 0) return base::err(io_error("creating the archive"));
  state->buffer.reserve(kBufferSize);
  return ArchiveWriter(std::move(state));
}

base::Status<Error> ArchiveWriter::start_entry(std::string_view name) {
  State& s = *state_;
  BASE_TRY(s.usable());
  BASE_TRY(s.end_entry());
  if (s.names.contains(std::string(name))) {
    return s.fail(error(ErrorKind::DuplicateName,
                        fmt::format("the archive already holds an entry named '{}'", name)));
  }
  if (s.records.size() >= kZip64Marker16 || name.size() > 0xffff ||
      s.position() >= kZip64Marker32) {
    return s.fail(error(ErrorKind::TooLarge, "the archive would need ZIP64 records"));
  }
  CentralRecord record{.name = std::string(name),
                       .flags = name_flags(name),
                       .local_header_offset = static_cast<uint32_t>(s.position())};
  std::vector<uint8_t> header;
  put32(header, kLocalHeaderSignature);
  // The CRC-32 and sizes are still 0 here; they are filled in when the entry ends.
  put_shared_fields(header, record);
  header.insert(header.end(), name.begin(), name.end());
  s.names.insert(record.name);
  s.records.push_back(std::move(record));
  BASE_TRY(s.put(header));

  s.stream = z_stream{};
  if (deflateInit2(&s.stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return s.fail(error(ErrorKind::Io, "the deflater could not start"));
  }
  s.deflating = true;
  s.crc = crc32(0, nullptr, 0);
  s.entry_size = 0;
  return base::Unit{};
}

base::Status<Error> ArchiveWriter::write(std::string_view bytes) {
  return write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

base::Status<Error> ArchiveWriter::write(std::span<const uint8_t> bytes) {
  State& s = *state_;
  BASE_TRY(s.usable());
  if (!s.deflating) return base::err(error(ErrorKind::InvalidState, "no entry has been started"));
  if (s.entry_size + bytes.size() > kZip64Marker32 - 1) {
    return s.fail(error(ErrorKind::TooLarge, fmt::format("entry '{}' would exceed 4 GiB",
                                                         s.records.back().name)));
  }
  while (!bytes.empty()) {
    const std::span<const uint8_t> chunk = bytes.first(std::min(bytes.size(), kMaxChunk));
    s.crc = crc32_z(s.crc, chunk.data(), chunk.size());
    s.entry_size += chunk.size();
    s.stream.next_in = const_cast<Bytef*>(chunk.data());
    s.stream.avail_in = static_cast<uInt>(chunk.size());
    BASE_TRY(s.deflate_input(Z_NO_FLUSH));
    bytes = bytes.subspan(chunk.size());
  }
  return base::Unit{};
}

base::Status<Error> ArchiveWriter::finish() {
  State& s = *state_;
  BASE_TRY(s.usable());
  BASE_TRY(s.end_entry());
  const uint64_t directory_offset = s.position();
  for (const CentralRecord& r : s.records) {
    std::vector<uint8_t> record;
    put32(record, kCentralHeaderSignature);
    put16(record, kMadeByUnix);
    put_shared_fields(record, r);
    put16(record, 0);  // comment
    put16(record, 0);  // disk
    put16(record, 0);  // internal attributes
    put32(record, kRegularFileAttributes);
    put32(record, r.local_header_offset);
    record.insert(record.end(), r.name.begin(), r.name.end());
    BASE_TRY(s.put(record));
  }
  const uint64_t directory_size = s.position() - directory_offset;
  if (s.position() >= kZip64Marker32) {
    return s.fail(error(ErrorKind::TooLarge, "the archive would need ZIP64 records"));
  }
  std::vector<uint8_t> end;
  put32(end, kEndOfCentralDirectorySignature);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<uint16_t>(s.records.size()));
  put16(end, static_cast<uint16_t>(s.records.size()));
  put32(end, static_cast<uint32_t>(directory_size));
  put32(end, static_cast<uint32_t>(directory_offset));
  put16(end, 0);  // comment
  BASE_TRY(s.put(end));
  BASE_TRY(s.flush_buffer());
  const int fd = s.fd;
  s.fd = -1;
  if (::close(fd) != 0) return s.fail(io_error("closing the archive"));
  return base::Unit{};
}

}  // namespace zip
