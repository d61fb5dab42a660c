// SHA-1 against the test vectors of RFC 3174, base64 against those of RFC 4648, and the
// handshake's accept key against the example of RFC 6455.
#include <gtest/gtest.h>

#include <string>

#include "websocket/base64.h"
#include "websocket/handshake.h"
#include "websocket/sha1.h"

namespace websocket {
namespace {

std::string hex(const Sha1Digest& digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

std::string repeat(std::string_view text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(Sha1, MatchesTheVectorsOfRfc3174) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {repeat("a", 1000000), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
      {repeat("01234567", 80), "DEA356A2CDDD90C7A7ECEDC5EBB563934F460452"},
      // Around the padding boundary: 55 bytes take one final block, 56 take two.
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {repeat("a", 55), "C1C8BBDC22796E28C0E15163D20899B65621D65A"},
      {repeat("a", 56), "C2DB330F6083854C99D4B5BFB6E8F29F201BE699"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(sha1(c.input)), c.digest) << c.input.size();
}

std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(Base64, MatchesTheVectorsOfRfc4648BothWays) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(bytes(plain)), encoded);
    EXPECT_EQ(base64_decode(encoded), std::optional<std::string>(plain)) << encoded;
  }
  EXPECT_EQ(base64_encode(bytes(std::string_view("\xff\xfe\x00\x3e\x3f", 5))), "//4APj8=");
  for (const char* bad :
       {"Zg=", "Zg", "Z===", "Zm9v=", "Zh==", "Zm9=", "Zg==Zg==", "Zm 9", "Zm-v"}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

TEST(AcceptKey, IsTheExampleOfRfc6455) {
  EXPECT_EQ(accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace websocket
