// Moving state bytes through the host's CLAP streams: a write loop until the stream took
// everything, and a bounded read of the whole stream. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "clap_abi/stream.h"

namespace zorv_clap_adapter::abi {

inline constexpr size_t kStateReadChunk = 4096;
inline constexpr size_t kMaxStateBytes = 67'108'864;

// False (with a warning) when the stream has no write function or stops taking bytes.
bool write_stream(const clap_ostream_t& stream, std::span<const uint8_t> bytes);

// The whole stream, or none (with a warning) on a read error, a missing read function or
// more than kMaxStateBytes. A host that reports more bytes than asked for fails by throwing.
std::optional<std::vector<uint8_t>> read_stream_to_end(const clap_istream_t& stream,
                                                       size_t max_len = kMaxStateBytes);

}  // namespace zorv_clap_adapter::abi
