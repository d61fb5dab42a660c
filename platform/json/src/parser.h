// The JSON text parser behind parse(), validate() and PullReader: one grammar, one set of
// syntax errors. Private to the json module. One thread per parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/error.h"
#include "json/parse.h"
#include "json/value.h"

namespace json::detail {

class Parser {
 public:
  // `keep` false: arrays and objects are checked but stored empty, so that a text is
  // validated in memory independent of its size.
  Parser(std::string_view text, const ParseOptions& options, bool keep = true)
      : s_(text), options_(options), keep_(keep) {}

  base::Result<Value, Error> parse_document() {
    Value v;
    if (auto st = parse_value(v, 0); !st.ok()) return base::err(std::move(st).error());
    skip_whitespace();
    if (i_ < s_.size()) return base::err(peek_error("trailing characters"));
    return v;
  }

  size_t value_begin = 0;  // where the top-level value starts (after leading white space)

  // For a reader that walks a text already found valid: the next byte after white space
  // (0 at the end), and the steps between values.
  char peek_char() {
    skip_whitespace();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  void consume(char c) {
    if (peek_char() == c) ++i_;
  }
  // The string at the reader (at its opening quote), unescaped.
  base::Status<Error> read_string(std::string& out) {
    consume('"');
    return parse_string(out);
  }
  // The value at the reader, as parse() gives it (stored empty when not keeping); `depth`
  // counts the containers around it.
  base::Status<Error> read_value(Value& out, size_t depth) { return parse_value(out, depth); }

 private:
  // Position after the bytes consumed so far.
  Position here() const {
    return {line_, static_cast<uint32_t>(i_ - line_start_)};
  }
  // Line and column after the first `end` bytes. Counted afresh because a failing string may
  // have consumed a raw line feed.
  Position position_of(size_t end) const {
    Position p{1, 0};
    size_t line_start = 0;
    for (size_t k = 0; k < end; ++k) {
      if (s_[k] == '\n') {
        ++p.line;
        line_start = k + 1;
      }
    }
    p.column = static_cast<uint32_t>(end - line_start);
    return p;
  }
  // Position that includes the byte about to be read (end of text: what was consumed).
  Error peek_error(std::string_view reason) const {
    return Error(std::string(reason), position_of(i_ < s_.size() ? i_ + 1 : i_));
  }
  Error error_here(std::string_view reason) const {
    return Error(std::string(reason), position_of(i_));
  }

  void skip_whitespace() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else {
        break;
      }
    }
  }

  base::Status<Error> parse_value(Value& out, size_t depth) {
    skip_whitespace();
    if (depth == 0) value_begin = i_;
    if (i_ >= s_.size()) return base::err(peek_error("EOF while parsing a value"));
    const char c = s_[i_];
    switch (c) {
      case 'n': BASE_TRY(expect_ident("null")); out = Value(); break;
      case 't': BASE_TRY(expect_ident("true")); out = Value(true); break;
      case 'f': BASE_TRY(expect_ident("false")); out = Value(false); break;
      case '"': {
        ++i_;
        std::string str;
        BASE_TRY(parse_string(str));
        out = Value(std::move(str));
        break;
      }
      case '[': BASE_TRY(parse_array(out, depth)); break;
      case '{': BASE_TRY(parse_object(out, depth)); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          BASE_TRY(parse_number(out));
        } else {
          return base::err(peek_error("expected value"));
        }
    }
    if (options_.positions) out.set_position(here());
    return base::ok_status<Error>();
  }

  base::Status<Error> expect_ident(std::string_view word) {
    for (char expected : word) {
      if (i_ >= s_.size()) return base::err(error_here("EOF while parsing a value"));
      if (s_[i_] != expected) {
        ++i_;
        return base::err(error_here("expected ident"));
      }
      ++i_;
    }
    return base::ok_status<Error>();
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  base::Status<Error> parse_number(Value& out) {
    const size_t begin = i_;
    if (s_[i_] == '-') {
      ++i_;
      if (i_ >= s_.size()) return base::err(error_here("EOF while parsing a value"));
    }
    if (s_[i_] == '0') {
      ++i_;
      if (i_ < s_.size() && is_digit(s_[i_])) return base::err(peek_error("invalid number"));
    } else if (is_digit(s_[i_])) {
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    } else {
      return base::err(peek_error("invalid number"));
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size()) return base::err(error_here("EOF while parsing a value"));
      if (!is_digit(s_[i_])) return base::err(peek_error("invalid number"));
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size()) return base::err(error_here("EOF while parsing a value"));
      if (!is_digit(s_[i_])) return base::err(peek_error("invalid number"));
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    }
    out = Value(Number::from_text(s_.substr(begin, i_ - begin)));
    return base::ok_status<Error>();
  }

  static void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Four hex digits after "\u".
  base::Result<uint32_t, Error> parse_hex4() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size()) return base::err(error_here("EOF while parsing a string"));
      const char c = s_[i_++];
      uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
      else return base::err(error_here("invalid escape"));
      v = v * 16 + d;
    }
    return v;
  }

  // Length of a valid UTF-8 sequence starting at i_, or 0.
  size_t utf8_sequence_length() const {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
    const unsigned char c = b(0);
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    else return 0;
    if (i_ + n > s_.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
      if ((b(k) & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return 0;
    return n;
  }

  // After the opening quote.
  base::Status<Error> parse_string(std::string& out) {
    while (true) {
      if (i_ >= s_.size()) return base::err(error_here("EOF while parsing a string"));
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return base::ok_status<Error>();
      }
      if (c < 0x20) {
        ++i_;
        return base::err(
            error_here("control character (\\u0000-\\u001F) found while parsing a string"));
      }
      if (c == '\\') {
        ++i_;
        if (i_ >= s_.size()) return base::err(error_here("EOF while parsing a string"));
        const char e = s_[i_++];
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            auto hi = parse_hex4();
            if (!hi.ok()) return base::err(std::move(hi).error());
            uint32_t cp = *hi;
            if (cp >= 0xDC00 && cp <= 0xDFFF) {
              return base::err(error_here("lone leading surrogate in hex escape"));
            }
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
                if (i_ < s_.size()) ++i_;
                return base::err(error_here("unexpected end of hex escape"));
              }
              i_ += 2;
              auto lo = parse_hex4();
              if (!lo.ok()) return base::err(std::move(lo).error());
              if (*lo < 0xDC00 || *lo > 0xDFFF) {
                return base::err(error_here("lone leading surrogate in hex escape"));
              }
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
            }
            append_utf8(out, cp);
            break;
          }
          default: return base::err(error_here("invalid escape"));
        }
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      const size_t n = utf8_sequence_length();
      if (n == 0) {
        ++i_;
        return base::err(error_here("invalid unicode code point"));
      }
      out.append(s_.substr(i_, n));
      i_ += n;
    }
  }

  base::Status<Error> enter(size_t depth) {
    if (depth + 1 > options_.max_depth) {
      return base::err(peek_error("recursion limit exceeded"));
    }
    return base::ok_status<Error>();
  }

  base::Status<Error> parse_array(Value& out, size_t depth) {
    BASE_TRY(enter(depth));
    ++i_;  // '['
    Array items;
    skip_whitespace();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      out = Value(std::move(items));
      return base::ok_status<Error>();
    }
    while (true) {
      Value item;
      BASE_TRY(parse_value(item, depth + 1));
      if (keep_) items.push_back(std::move(item));
      skip_whitespace();
      if (i_ >= s_.size()) return base::err(peek_error("EOF while parsing a list"));
      if (s_[i_] == ',') {
        ++i_;
        skip_whitespace();
        if (i_ < s_.size() && s_[i_] == ']') return base::err(peek_error("trailing comma"));
        continue;
      }
      if (s_[i_] == ']') {
        ++i_;
        break;
      }
      return base::err(peek_error("expected `,` or `]`"));
    }
    out = Value(std::move(items));
    return base::ok_status<Error>();
  }

  base::Status<Error> parse_object(Value& out, size_t depth) {
    BASE_TRY(enter(depth));
    ++i_;  // '{'
    Object object;
    skip_whitespace();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      if (options_.positions) object.end_position = here();
      out = Value(std::move(object));
      return base::ok_status<Error>();
    }
    while (true) {
      skip_whitespace();
      if (i_ >= s_.size()) return base::err(peek_error("EOF while parsing an object"));
      if (s_[i_] != '"') return base::err(peek_error("key must be a string"));
      ++i_;
      Member member;
      BASE_TRY(parse_string(member.key));
      if (options_.positions) member.key_position = here();
      skip_whitespace();
      if (i_ >= s_.size()) return base::err(peek_error("EOF while parsing an object"));
      if (s_[i_] != ':') return base::err(peek_error("expected `:`"));
      ++i_;
      BASE_TRY(parse_value(member.value, depth + 1));
      if (keep_) object.members_mut().push_back(std::move(member));
      skip_whitespace();
      if (i_ >= s_.size()) return base::err(peek_error("EOF while parsing an object"));
      if (s_[i_] == ',') {
        ++i_;
        skip_whitespace();
        if (i_ < s_.size() && s_[i_] == '}') return base::err(peek_error("trailing comma"));
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        break;
      }
      return base::err(peek_error("expected `,` or `}`"));
    }
    if (options_.positions) object.end_position = here();
    out = Value(std::move(object));
    return base::ok_status<Error>();
  }

  std::string_view s_;
  ParseOptions options_;
  bool keep_ = true;
  size_t i_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;
};

}  // namespace json::detail
