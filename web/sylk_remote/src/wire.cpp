/*
 * Turns messages into bytes and back. A message is a fixed header followed by its payload, and
 * encode_header and decode_header must agree on each field's offset. Writer appends payload values
 * without type tags or padding, so Reader has to ask for the same types in the same order. After
 * one failed read, Reader's later reads fail too.
 */
#include "sylk_remote/wire.h"

#include <array>

#include <bit>
#include <cstring>

namespace sylk_remote {
namespace {

// Integers are copied in the machine's own byte order, so a big-endian build would write them
// reversed.
static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

template <class T>
void put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

}  // namespace

std::array<uint8_t, kHeaderSize> encode_header(const Message& message) {
  std::array<uint8_t, kHeaderSize> out{};
  const auto length = static_cast<uint32_t>(message.payload.size());
  const auto kind = static_cast<uint8_t>(message.kind);
  const auto op = static_cast<uint16_t>(message.op);
  // Copied field by field to offsets 0, 4, 5 and 9, 11 bytes in all; copying a struct could bring
  // padding along.
  std::memcpy(out.data(), &length, 4);
  std::memcpy(out.data() + 4, &kind, 1);
  std::memcpy(out.data() + 5, &message.number, 4);
  std::memcpy(out.data() + 9, &op, 2);
  return out;
}

std::string encode(const Message& message) {
  const auto header = encode_header(message);
  std::string out;
  out.reserve(kHeaderSize + message.payload.size());
  out.append(reinterpret_cast<const char*>(header.data()), header.size());
  out += message.payload;
  return out;
}

// Needs 11 readable bytes. Only kind and length are checked; op is passed on as it came.
std::optional<Header> decode_header(const uint8_t* bytes) {
  Header header{};
  uint8_t kind = 0;
  uint16_t op = 0;
  std::memcpy(&header.length, bytes, 4);
  std::memcpy(&kind, bytes + 4, 1);
  std::memcpy(&header.number, bytes + 5, 4);
  std::memcpy(&op, bytes + 9, 2);
  if (kind > static_cast<uint8_t>(MessageKind::Answer) || header.length > kMaxPayload) {
    return std::nullopt;
  }
  header.kind = static_cast<MessageKind>(kind);
  header.op = static_cast<Op>(op);
  return header;
}

Writer& Writer::u8(uint8_t value) { put(data_, value); return *this; }
Writer& Writer::u16(uint16_t value) { put(data_, value); return *this; }
Writer& Writer::u32(uint32_t value) { put(data_, value); return *this; }
Writer& Writer::u64(uint64_t value) { put(data_, value); return *this; }
Writer& Writer::f64(double value) { put(data_, value); return *this; }

Writer& Writer::bytes(std::string_view value) {
  u32(static_cast<uint32_t>(value.size()));
  data_.append(value);
  return *this;
}

Writer& Writer::bytes(const std::vector<uint8_t>& value) {
  return bytes(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
}

bool Reader::take(void* into, size_t count) {
  // at_ stays within the data, so the subtraction cannot wrap. With 3 bytes left, u32() fails and
  // at_ stays put.
  if (failed_ || data_.size() - at_ < count) {
    failed_ = true;
    // The callers return their uninitialised variable whatever take() says, so a failed read must
    // yield 0.
    std::memset(into, 0, count);
    return false;
  }
  std::memcpy(into, data_.data() + at_, count);
  at_ += count;
  return true;
}

uint8_t Reader::u8() { uint8_t v; take(&v, 1); return v; }
uint16_t Reader::u16() { uint16_t v; take(&v, 2); return v; }
uint32_t Reader::u32() { uint32_t v; take(&v, 4); return v; }
uint64_t Reader::u64() { uint64_t v; take(&v, 8); return v; }
double Reader::f64() { double v; take(&v, 8); return v; }

std::string Reader::text() {
  const uint32_t length = u32();
  // A length of 5 with 3 bytes left gives an empty string, which only failed_ tells from a
  // genuinely empty one.
  if (failed_ || data_.size() - at_ < length) {
    failed_ = true;
    return {};
  }
  std::string out(data_.substr(at_, length));
  at_ += length;
  return out;
}

std::vector<uint8_t> Reader::byte_vector() {
  const std::string bytes = text();
  return {bytes.begin(), bytes.end()};
}

}  // namespace sylk_remote
