// The project's JSON document model: null, boolean, number, string, array and object values.
// Objects keep their members in insertion (document) order; numbers keep the text they were
// read from, so integers stay integers and values round-trip. Plain data: any thread, no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace json {

// Where a parsed value ends in its source text (1-based line; column = bytes consumed on the
// line). line 0 means "not from a text": errors about such values carry no position.
struct Position {
  uint32_t line = 0;
  uint32_t column = 0;
  bool known() const { return line != 0; }
  friend bool operator==(Position, Position) = default;
};

class Number {
 public:
  enum class Form : uint8_t {
    UInt,     // non-negative integer that fits 64 bits
    Int,      // negative integer that fits 64 bits
    Float,    // anything else; written in the shortest form that reads back as this double
    Float32,  // a float written in the shortest form that reads back as this 32-bit float
  };

  Number() = default;
  static Number from_u64(uint64_t v);
  static Number from_i64(int64_t v);  // non-negative values become UInt
  static Number from_f64(double v);
  static Number from_f32(float v);
  // A number as written in a JSON text (no validation beyond what parse() did).
  static Number from_text(std::string_view text);

  Form form() const { return form_; }
  bool is_integer() const { return form_ == Form::UInt || form_ == Form::Int; }
  bool is_float() const { return !is_integer(); }

  // The integer when the number is one that fits the type; otherwise none.
  std::optional<uint64_t> as_u64() const;
  std::optional<int64_t> as_i64() const;
  // Any number as the nearest double (an integer too; a float too large is +-infinity).
  double as_f64() const;

  // The text the number was read from; empty for a number built in code.
  const std::string& text() const { return text_; }

  // Same form and same value (floats compared with ==); the source text is ignored.
  friend bool operator==(const Number& a, const Number& b);

 private:
  Form form_ = Form::UInt;
  uint64_t u_ = 0;
  int64_t i_ = 0;
  double f_ = 0.0;
  std::string text_;
};

class Value;
struct Member;

// An object's members in order. Keys may repeat in a parsed object: record readers report
// them as duplicate fields, lookups take the last (later members override earlier ones).
class Object {
 public:
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Object() = default;
  Object(std::initializer_list<Member> members);

  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  iterator begin() { return members_.begin(); }
  iterator end() { return members_.end(); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }
  const std::vector<Member>& members() const { return members_; }

  // The last member with this key (exact bytes), or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Appends a member as it is (a repeated key stays repeated).
  Value& push_back(std::string key, Value value);
  // Replaces the value of an existing key (its place kept), or appends the member.
  Value& set(std::string key, Value value);
  // Removes every member with this key; false when there was none.
  bool erase(std::string_view key);
  // The value of the key, appended as null when absent.
  Value& operator[](std::string_view key);

  void reserve(size_t n) { members_.reserve(n); }
  std::vector<Member>& members_mut() { return members_; }

  friend bool operator==(const Object& a, const Object& b);

  // Where the closing brace ended, when parsed.
  Position end_position;

 private:
  std::vector<Member> members_;
};

using Array = std::vector<Value>;

enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(int v) : data_(Number::from_i64(v)) {}
  Value(unsigned v) : data_(Number::from_u64(v)) {}
  Value(long v) : data_(Number::from_i64(v)) {}
  Value(unsigned long v) : data_(Number::from_u64(v)) {}
  Value(long long v) : data_(Number::from_i64(v)) {}
  Value(unsigned long long v) : data_(Number::from_u64(v)) {}
  Value(double v) : data_(Number::from_f64(v)) {}
  Value(Number n) : data_(std::move(n)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::Number; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Typed access; nullptr when the value is of another kind.
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const Number* as_number() const { return std::get_if<Number>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }
  Array* as_array() { return std::get_if<Array>(&data_); }
  Object* as_object() { return std::get_if<Object>(&data_); }
  std::string* as_string() { return std::get_if<std::string>(&data_); }

  // Member lookup on an object (nullptr when not an object or absent).
  const Value* find(std::string_view key) const;

  // Where the value ends in the parsed text (unknown for values built in code).
  Position position() const { return position_; }
  void set_position(Position p) { position_ = p; }
  // Forgets every source position in this value and below, so that record errors about it
  // carry no "at line … column …".
  void clear_positions();

  // Same kinds and contents; positions and number source texts are ignored.
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
  Position position_;
};

struct Member {
  Member() = default;
  Member(std::string k, Value v, Position at = {})
      : key(std::move(k)), value(std::move(v)), key_position(at) {}

  std::string key;
  Value value;
  // Where the key's closing quote ended, when parsed.
  Position key_position;

  friend bool operator==(const Member& a, const Member& b) {
    return a.key == b.key && a.value == b.value;
  }
};

// A JSON text kept as written (already checked to be one valid value). Writers put it out
// unchanged; compact writers need it compact.
struct RawValue {
  std::string text;
  friend bool operator==(const RawValue&, const RawValue&) = default;
};

}  // namespace json
