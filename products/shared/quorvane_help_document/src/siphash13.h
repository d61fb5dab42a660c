// SipHash-1-3 (one compression round, three finalisation rounds) over a stream of bytes, as
// used to name a guide's folder. Not a secret-keyed use: the keys are fixed. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvane_help_document {

class SipHasher13 {
 public:
  SipHasher13(uint64_t k0, uint64_t k1);

  void write(std::string_view bytes);
  void write_u64_le(uint64_t value);
  // The hash of everything written so far.
  uint64_t finish() const;

 private:
  void compress(uint64_t m);

  uint64_t v0_, v1_, v2_, v3_;
  // Bytes written that do not yet fill a 64-bit word, little-endian, and how many.
  uint64_t tail_ = 0;
  unsigned tail_len_ = 0;
  uint64_t length_ = 0;
};

}  // namespace quorvane_help_document
