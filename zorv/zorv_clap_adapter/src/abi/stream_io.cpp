/*
 * Carries state bytes between memory and the host's CLAP streams. A stream may move fewer bytes
 * than asked in one call, so both directions loop: writing until all is taken, reading until the
 * host answers 0.
 */
#include "zorv_clap_adapter/src/abi/stream_io.h"

#include <array>
#include <stdexcept>

#include "zorv_clap_adapter/src/abi/ffi.h"
#include "zorv_log/log.h"

namespace zorv_clap_adapter::abi {

bool write_stream(const clap_ostream_t& stream, std::span<const uint8_t> bytes) {
  if (stream.write == nullptr) {
    ZLOG_WARN(kFfiTarget, "ffi.write_stream: stream has no write callback byte_len={}", bytes.size());
    return false;
  }
  size_t offset = 0;
  while (offset < bytes.size()) {
    // Offers all that is left each time: of 10 bytes with 4 taken, the next call offers 6 from
    // offset 4. Empty input makes no call and succeeds.
    const int64_t written = stream.write(&stream, bytes.data() + offset, bytes.size() - offset);
    // A count beyond what was offered would run the offset past the end.
    if (written <= 0 || static_cast<uint64_t>(written) > bytes.size() - offset) {
      ZLOG_WARN(kFfiTarget, "ffi.write_stream: write failed written={} offset={} byte_len={}",
                written, offset, bytes.size());
      return false;
    }
    offset += static_cast<size_t>(written);
  }
  return true;
}

std::optional<std::vector<uint8_t>> read_stream_to_end(const clap_istream_t& stream,
                                                       size_t max_len) {
  if (stream.read == nullptr) {
    ZLOG_WARN(kFfiTarget, "ffi.read_stream_to_end: stream has no read callback max_len={}", max_len);
    return std::nullopt;
  }
  std::array<uint8_t, kStateReadChunk> chunk{};
  std::vector<uint8_t> bytes;
  for (;;) {
    const int64_t got = stream.read(&stream, chunk.data(), chunk.size());
    if (got < 0) {
      ZLOG_WARN(kFfiTarget, "ffi.read_stream_to_end: read failed read_count={}", got);
      return std::nullopt;
    }
    if (got == 0) return bytes;
    // Must precede the copy, which would otherwise read past the end of the chunk.
    if (static_cast<uint64_t>(got) > chunk.size()) {
      throw std::runtime_error("host stream reported more bytes than the buffer holds");
    }
    // Checked before appending, so the result never exceeds the limit: with 90 bytes held and a
    // limit of 100, 10 more pass and 11 are refused.
    if (bytes.size() + static_cast<size_t>(got) > max_len) {
      ZLOG_WARN(kFfiTarget, "ffi.read_stream_to_end: state too large max_len={}", max_len);
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
}

}  // namespace zorv_clap_adapter::abi
