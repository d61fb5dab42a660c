#include "json/write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace json {
namespace {

// Lays out the shortest scientific text of a finite value ("d.ddde[+-]xx") in the project's
// number form.
void append_shortest(std::string& out, const char* first, const char* last) {
  std::string_view sci(first, static_cast<size_t>(last - first));
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  char digits[32];
  size_t n = 0;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits[n++] = c;
  }
  int exponent = 0;
  const char* exp_first = sci.data() + e + 1;
  if (*exp_first == '+') ++exp_first;
  std::from_chars(exp_first, sci.data() + sci.size(), exponent);
  const int point = exponent + 1;  // position of the decimal point within the digits
  if (n == 1 && digits[0] == '0') {
    out += "0.0";
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out.append(digits, n);
  } else if (point > 0 && point <= 16) {
    const auto p = static_cast<size_t>(point);
    if (n <= p) {
      out.append(digits, n);
      out.append(p - n, '0');
      out += ".0";
    } else {
      out.append(digits, p);
      out.push_back('.');
      out.append(digits + p, n - p);
    }
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, n - 1);
    }
    out.push_back('e');
    out += std::to_string(point - 1);
  }
}

void write_indent(std::string& out, size_t depth) { out.append(depth * 2, ' '); }

void write_value(std::string& out, const Value& v, const WriteOptions& o, size_t depth) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += *v.as_bool() ? "true" : "false"; return;
    case Kind::Number: append_number(out, *v.as_number()); return;
    case Kind::String: append_quoted(out, *v.as_string()); return;
    case Kind::Array: {
      const Array& a = *v.as_array();
      out.push_back('[');
      if (a.empty()) {
        out.push_back(']');
        return;
      }
      for (size_t i = 0; i < a.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (o.pretty) {
          out.push_back('\n');
          write_indent(out, depth + 1);
        }
        write_value(out, a[i], o, depth + 1);
      }
      if (o.pretty) {
        out.push_back('\n');
        write_indent(out, depth);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      const Object& obj = *v.as_object();
      out.push_back('{');
      if (obj.empty()) {
        out.push_back('}');
        return;
      }
      std::vector<const Member*> members;
      members.reserve(obj.size());
      for (const Member& m : obj) members.push_back(&m);
      if (o.sort_keys) {
        std::stable_sort(members.begin(), members.end(),
                         [](const Member* a, const Member* b) { return a->key < b->key; });
      }
      for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (o.pretty) {
          out.push_back('\n');
          write_indent(out, depth + 1);
        }
        append_quoted(out, members[i]->key);
        out += o.pretty ? ": " : ":";
        write_value(out, members[i]->value, o, depth + 1);
      }
      if (o.pretty) {
        out.push_back('\n');
        write_indent(out, depth);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void append_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  append_shortest(out, buf, end);
}

void append_f32(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  append_shortest(out, buf, end);
}

std::string format_f64(double value) {
  std::string s;
  append_f64(s, value);
  return s;
}

std::string format_f32(float value) {
  std::string s;
  append_f32(s, value);
  return s;
}

void append_number(std::string& out, const Number& number) {
  if (!number.text().empty()) {
    out += number.text();
    return;
  }
  switch (number.form()) {
    case Number::Form::UInt: out += std::to_string(*number.as_u64()); return;
    case Number::Form::Int: out += std::to_string(*number.as_i64()); return;
    case Number::Form::Float: append_f64(out, number.as_f64()); return;
    case Number::Form::Float32: append_f32(out, static_cast<float>(number.as_f64())); return;
  }
}

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default:
        if (c >= 0x20) continue;
    }
    out.append(text.substr(run, i - run));
    if (escape) {
      out += escape;
    } else {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
    run = i + 1;
  }
  out.append(text.substr(run));
  out.push_back('"');
}

std::string quoted(std::string_view text) {
  std::string s;
  append_quoted(s, text);
  return s;
}

void write_to(std::string& out, const Value& value, const WriteOptions& options) {
  write_value(out, value, options, 0);
}

std::string write(const Value& value, const WriteOptions& options) {
  std::string out;
  write_to(out, value, options);
  return out;
}

}  // namespace json
