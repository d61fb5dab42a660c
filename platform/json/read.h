// Mapping JSON values onto records field by field, with the standard reader texts: typed
// field readers ("invalid type: string \"7\", expected u32") and a record reader that skips
// unknown keys, refuses repeated ones ("duplicate field `x`"), reports the first missing
// required field in declared order ("missing field `x`") and also takes the positional array
// form; the record reader also reads straight from a PullReader. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/result.h"
#include "json/error.h"
#include "json/pull_reader.h"
#include "json/value.h"

namespace json {

// Field values. Integer readers take JSON integers in range only: a float is an invalid type,
// an integer out of range an invalid value. read_f64/read_f32 take any number.
base::Result<bool, Error> read_bool(const Value& v);             // expected "a boolean"
base::Result<uint8_t, Error> read_u8(const Value& v);            // expected "u8"
base::Result<uint16_t, Error> read_u16(const Value& v);          // expected "u16"
base::Result<uint32_t, Error> read_u32(const Value& v);          // expected "u32"
base::Result<uint64_t, Error> read_u64(const Value& v);          // expected "u64"
base::Result<int32_t, Error> read_i32(const Value& v);           // expected "i32"
base::Result<int64_t, Error> read_i64(const Value& v);           // expected "i64"
base::Result<double, Error> read_f64(const Value& v);            // expected "f64"
base::Result<float, Error> read_f32(const Value& v);             // expected "f32"
base::Result<std::string, Error> read_string(const Value& v);    // expected "a string"
base::Result<std::nullptr_t, Error> read_unit(const Value& v);   // expected "unit"

// A unit-only enumeration, given as one of `names` or as {"name": null}. Gives the index of
// the name. Errors: "unknown variant `x`, expected one of …"; a number or other kind:
// "invalid type: …, expected <other_kinds_expected>"; an object without exactly one key:
// "invalid value: map, expected map with a single key"; a non-null value in it:
// "invalid type: …, expected unit".
base::Result<size_t, Error> read_variant(const Value& v, std::span<const std::string_view> names,
                                         std::string_view other_kinds_expected = "string or map");

// One field of a record: its key, whether it must be present, and how to read its value
// (the function stores what it read; return an Error to stop the read).
struct Field {
  std::string_view key;
  bool required = true;
  std::function<base::Status<Error>(const Value&)> read;
};

// Typed field readers in one overload set, for records read field by field.
base::Status<Error> read_into(const Value& v, bool& out);
base::Status<Error> read_into(const Value& v, uint8_t& out);
base::Status<Error> read_into(const Value& v, uint16_t& out);
base::Status<Error> read_into(const Value& v, uint32_t& out);
base::Status<Error> read_into(const Value& v, uint64_t& out);
base::Status<Error> read_into(const Value& v, int32_t& out);
base::Status<Error> read_into(const Value& v, int64_t& out);
base::Status<Error> read_into(const Value& v, double& out);
base::Status<Error> read_into(const Value& v, float& out);
base::Status<Error> read_into(const Value& v, std::string& out);
base::Status<Error> read_into(const Value& v, Value& out);  // any value, kept as it is
// null (or absence, see field()) gives none.
template <class T>
base::Status<Error> read_into(const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return base::ok_status<Error>();
  }
  T value{};
  BASE_TRY(read_into(v, value));
  out = std::move(value);
  return base::ok_status<Error>();
}

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// A field stored straight into `out` with read_into; std::optional fields are not required.
// `out` must outlive the read.
template <class T>
Field field(std::string_view key, T& out) {
  return Field{key, !detail::IsOptional<T>::value,
               [&out](const Value& v) { return read_into(v, out); }};
}

struct RecordOptions {
  // Also accept an array of the field values in declaration order.
  bool allow_array = true;
  // Fewest elements the array form needs; by default every field.
  size_t min_elements = std::numeric_limits<size_t>::max();
  // Visit an object's members in ascending byte order of their keys, as a reader over a
  // sorted map would (decides which error comes first when several members are wrong).
  bool sorted_keys = false;
};

// Reads the record `name` (errors name it "struct <name>"). Object form: members visited in
// order, each known key read once; then the first required field not seen fails. Array form:
// element i is field i; too few elements: "invalid length n, expected struct <name> with N
// elements"; too many: "invalid length n, expected fewer elements in array".
base::Status<Error> read_record(const Value& v, std::string_view name,
                                std::span<const Field> fields, const RecordOptions& options = {});
inline base::Status<Error> read_record(const Value& v, std::string_view name,
                                       std::initializer_list<Field> fields,
                                       const RecordOptions& options = {}) {
  return read_record(v, name, std::span<const Field>(fields.begin(), fields.size()), options);
}

// A field read straight from a pull reader: `read` takes the field's value from it.
struct PulledField {
  std::string_view key;
  bool required = true;
  std::function<base::Status<Error>(PullReader&)> read;
};

// A pulled field stored straight into `out` with read_into; std::optional fields are not
// required. `out` must outlive the read.
template <class T>
PulledField pulled_field(std::string_view key, T& out) {
  return PulledField{key, !detail::IsOptional<T>::value,
                     [&out](PullReader& r) { return read_into(r.shallow(), out); }};
}

// read_record over the value at a pull reader, taking it: the same forms, the same order of
// reading and the same errors as over a parsed document without positions. Members are met in
// document order (sorted_keys needs the whole object: read it as a Value). After an error the
// reader is somewhere inside the value.
base::Status<Error> read_record(PullReader& reader, std::string_view name,
                                std::span<const PulledField> fields,
                                const RecordOptions& options = {});
inline base::Status<Error> read_record(PullReader& reader, std::string_view name,
                                       std::initializer_list<PulledField> fields,
                                       const RecordOptions& options = {}) {
  return read_record(reader, name, std::span<const PulledField>(fields.begin(), fields.size()),
                     options);
}

}  // namespace json
