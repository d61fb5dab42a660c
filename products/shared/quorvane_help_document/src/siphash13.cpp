#include "siphash13.h"

#include <bit>

namespace quorvane_help_document {
namespace {

struct State {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

SipHasher13::SipHasher13(uint64_t k0, uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(uint64_t m) {
  State s{v0_, v1_, v2_, v3_ ^ m};
  s.round();
  v0_ = s.v0 ^ m;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void SipHasher13::write(std::string_view bytes) {
  length_ += bytes.size();
  size_t i = 0;
  // Fill a started word first, then take whole words, then keep the rest.
  while (tail_len_ != 0 && i < bytes.size()) {
    tail_ |= uint64_t{static_cast<unsigned char>(bytes[i++])} << (8 * tail_len_);
    if (++tail_len_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
  for (; bytes.size() - i >= 8; i += 8) {
    uint64_t m = 0;
    for (unsigned k = 0; k < 8; ++k) {
      m |= uint64_t{static_cast<unsigned char>(bytes[i + k])} << (8 * k);
    }
    compress(m);
  }
  for (; i < bytes.size(); ++i) {
    tail_ |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * tail_len_++);
  }
}

void SipHasher13::write_u64_le(uint64_t value) {
  char bytes[8];
  for (unsigned k = 0; k < 8; ++k) bytes[k] = static_cast<char>(value >> (8 * k));
  write(std::string_view(bytes, sizeof bytes));
}

uint64_t SipHasher13::finish() const {
  const uint64_t b = (length_ << 56) | tail_;
  State s{v0_, v1_, v2_, v3_ ^ b};
  s.round();
  s.v0 ^= b;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace quorvane_help_document
