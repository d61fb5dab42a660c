#include "zorv_log/outside_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace zorv_log {

namespace {

constexpr std::string_view kCutMarker = " [cut]";

// The length of the UTF-8 sequence at `at`; 1 for a byte that starts no complete sequence,
// so that a broken sequence can never take a following control character along with it.
size_t sequence_length(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length > text.size() - at) return 1;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

char32_t decode(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  // A byte of a broken sequence stands for no character (and is copied as it is).
  if (bytes.size() == 1) return lead < 0x80 ? lead : char32_t{0xFFFD};
  char32_t c = lead & (0x7F >> bytes.size());
  for (size_t k = 1; k < bytes.size(); ++k) {
    c = (c << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
  }
  return c;
}

bool breaks_lines(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<uint32_t>(c));
  }
}

}  // namespace

std::string escape_outside_text(std::string_view text, size_t max_bytes) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = sequence_length(text, i);
    const std::string_view sequence = text.substr(i, length);
    const char32_t c = decode(sequence);
    const size_t before = out.size();
    if (breaks_lines(c)) {
      append_escaped(out, c);
    } else {
      out += sequence;
    }
    if (out.size() > max_bytes) {
      // Whole characters (and whole escapes) only.
      out.resize(before);
      out += kCutMarker;
      return out;
    }
    i += length;
  }
  return out;
}

}  // namespace zorv_log
