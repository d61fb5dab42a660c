#include "json/value.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace json {
namespace {

// The nearest double of a JSON number text, with overflow to +-infinity and underflow to
// +-0 (from_chars leaves the value unset in both cases).
double text_to_double(std::string_view text) {
  double out = 0.0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) ++first;
  auto [ptr, ec] = std::from_chars(first, last, out);
  if (ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow by the decimal exponent of the first
    // significant digit.
    int64_t point = 0;        // digits before the decimal point, after leading zeros
    int64_t leading_zeros = 0;  // zeros after the point before the first significant digit
    bool seen_digit = false, in_fraction = false;
    size_t i = 0;
    std::string_view body(first, static_cast<size_t>(last - first));
    for (; i < body.size(); ++i) {
      char c = body[i];
      if (c == '.') {
        in_fraction = true;
      } else if (c >= '0' && c <= '9') {
        if (!seen_digit && c == '0') {
          if (in_fraction) ++leading_zeros;
          continue;
        }
        if (!seen_digit) seen_digit = true;
        if (!in_fraction) ++point;
      } else {
        break;
      }
    }
    int64_t exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
      bool neg_exp = false;
      ++i;
      if (i < body.size() && (body[i] == '+' || body[i] == '-')) neg_exp = body[i++] == '-';
      for (; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
        if (exponent < 100000000) exponent = exponent * 10 + (body[i] - '0');
      }
      if (neg_exp) exponent = -exponent;
    }
    const int64_t magnitude = (point > 0 ? point : -leading_zeros) + exponent;
    out = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -out : out;
}

}  // namespace

Number Number::from_u64(uint64_t v) {
  Number n;
  n.form_ = Form::UInt;
  n.u_ = v;
  return n;
}

Number Number::from_i64(int64_t v) {
  if (v >= 0) return from_u64(static_cast<uint64_t>(v));
  Number n;
  n.form_ = Form::Int;
  n.i_ = v;
  return n;
}

Number Number::from_f64(double v) {
  Number n;
  n.form_ = Form::Float;
  n.f_ = v;
  return n;
}

Number Number::from_f32(float v) {
  Number n;
  n.form_ = Form::Float32;
  n.f_ = v;
  return n;
}

Number Number::from_text(std::string_view text) {
  // Integers that fit 64 bits stay integers; "-0", fractions, exponents and integers too
  // large for 64 bits are floats.
  Number n;
  const bool integral = text.find_first_of(".eE") == std::string_view::npos;
  bool done = false;
  if (integral && !text.empty()) {
    if (text.front() == '-') {
      int64_t v = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec == std::errc() && ptr == text.data() + text.size() && v < 0) {
        n.form_ = Form::Int;
        n.i_ = v;
        done = true;
      }
    } else {
      uint64_t v = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec == std::errc() && ptr == text.data() + text.size()) {
        n.form_ = Form::UInt;
        n.u_ = v;
        done = true;
      }
    }
  }
  if (!done) {
    n.form_ = Form::Float;
    n.f_ = text_to_double(text);
  }
  n.text_ = std::string(text);
  return n;
}

std::optional<uint64_t> Number::as_u64() const {
  if (form_ == Form::UInt) return u_;
  return std::nullopt;
}

std::optional<int64_t> Number::as_i64() const {
  if (form_ == Form::Int) return i_;
  if (form_ == Form::UInt && u_ <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(u_);
  return std::nullopt;
}

double Number::as_f64() const {
  switch (form_) {
    case Form::UInt: return static_cast<double>(u_);
    case Form::Int: return static_cast<double>(i_);
    default: return f_;
  }
}

bool operator==(const Number& a, const Number& b) {
  if (a.is_integer() != b.is_integer()) return false;
  if (a.is_integer()) return a.form_ == b.form_ && a.u_ == b.u_ && a.i_ == b.i_;
  return a.f_ == b.f_;
}

Object::Object(std::initializer_list<Member> members) : members_(members) {}

const Value* Object::find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

Value& Object::push_back(std::string key, Value value) {
  members_.push_back(Member{std::move(key), std::move(value), {}});
  return members_.back().value;
}

Value& Object::set(std::string key, Value value) {
  for (auto& m : members_) {
    if (m.key == key) {
      m.value = std::move(value);
      return m.value;
    }
  }
  return push_back(std::move(key), std::move(value));
}

bool Object::erase(std::string_view key) {
  const size_t before = members_.size();
  std::erase_if(members_, [&](const Member& m) { return m.key == key; });
  return members_.size() != before;
}

Value& Object::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  return push_back(std::string(key), Value());
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

const Value* Value::find(std::string_view key) const {
  const Object* o = as_object();
  return o ? o->find(key) : nullptr;
}

void Value::clear_positions() {
  position_ = {};
  if (Array* a = as_array()) {
    for (auto& v : *a) v.clear_positions();
  } else if (Object* o = as_object()) {
    o->end_position = {};
    for (auto& m : o->members_mut()) {
      m.key_position = {};
      m.value.clear_positions();
    }
  }
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

}  // namespace json
