// UTF-8 decoding for names and file names: one scalar value at a time; a byte that does not
// start a valid sequence counts as one character of its own.
#pragma once

#include <string_view>
#include <utility>

namespace quorvane_user_presets::utf8 {

inline constexpr char32_t kInvalid = 0xFFFD;

// The scalar value at `i` and its length in bytes (kInvalid and 1 for a broken sequence).
inline std::pair<char32_t, size_t> decode(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  size_t n;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
  else return {kInvalid, 1};
  if (i + n > s.size()) return {kInvalid, 1};
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return {kInvalid, 1};
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return {kInvalid, 1};
  return {cp, n};
}

inline bool is_valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto [c, len] = decode(s, i);
    if (c == kInvalid && !(len == 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) return false;
    i += len;
  }
  return true;
}

}  // namespace quorvane_user_presets::utf8
