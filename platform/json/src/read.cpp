#include "json/read.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

#include "base/fatal.h"

namespace json {
namespace {

template <class T>
base::Result<T, Error> read_integer(const Value& v, std::string_view type_name) {
  const Number* n = v.as_number();
  if (n == nullptr || !n->is_integer()) return base::err(invalid_type(v, type_name));
  if constexpr (std::is_unsigned_v<T>) {
    const auto u = n->as_u64();
    if (u && *u <= std::numeric_limits<T>::max()) return static_cast<T>(*u);
  } else {
    const auto i = n->as_i64();
    if (i && *i >= std::numeric_limits<T>::min() && *i <= std::numeric_limits<T>::max())
      return static_cast<T>(*i);
  }
  return base::err(invalid_value(v, type_name));
}

}  // namespace

base::Result<bool, Error> read_bool(const Value& v) {
  if (const bool* b = v.as_bool()) return *b;
  return base::err(invalid_type(v, "a boolean"));
}

base::Result<uint8_t, Error> read_u8(const Value& v) { return read_integer<uint8_t>(v, "u8"); }
base::Result<uint16_t, Error> read_u16(const Value& v) { return read_integer<uint16_t>(v, "u16"); }
base::Result<uint32_t, Error> read_u32(const Value& v) { return read_integer<uint32_t>(v, "u32"); }
base::Result<uint64_t, Error> read_u64(const Value& v) { return read_integer<uint64_t>(v, "u64"); }
base::Result<int32_t, Error> read_i32(const Value& v) { return read_integer<int32_t>(v, "i32"); }
base::Result<int64_t, Error> read_i64(const Value& v) { return read_integer<int64_t>(v, "i64"); }

base::Result<double, Error> read_f64(const Value& v) {
  if (const Number* n = v.as_number()) return n->as_f64();
  return base::err(invalid_type(v, "f64"));
}

base::Result<float, Error> read_f32(const Value& v) {
  if (const Number* n = v.as_number()) return static_cast<float>(n->as_f64());
  return base::err(invalid_type(v, "f32"));
}

base::Result<std::string, Error> read_string(const Value& v) {
  if (const std::string* s = v.as_string()) return *s;
  return base::err(invalid_type(v, "a string"));
}

base::Result<std::nullptr_t, Error> read_unit(const Value& v) {
  if (v.is_null()) return nullptr;
  return base::err(invalid_type(v, "unit"));
}

base::Result<size_t, Error> read_variant(const Value& v, std::span<const std::string_view> names,
                                         std::string_view other_kinds_expected) {
  const auto lookup = [&](const std::string& name, Position at) -> base::Result<size_t, Error> {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return base::err(unknown_variant(name, names, at));
  };
  if (const std::string* s = v.as_string()) return lookup(*s, v.position());
  if (const Object* o = v.as_object()) {
    if (o->size() != 1) return base::err(invalid_value(v, "map with a single key"));
    const Member& m = o->members().front();
    auto index = lookup(m.key, m.key_position);
    if (!index.ok()) return index;
    if (!m.value.is_null()) return base::err(invalid_type(m.value, "unit"));
    return index;
  }
  return base::err(invalid_type(v, other_kinds_expected));
}

namespace {
template <class T, class F>
base::Status<Error> store(base::Result<T, Error> r, F& out) {
  if (!r.ok()) return base::err(std::move(r).error());
  out = std::move(*r);
  return base::ok_status<Error>();
}
}  // namespace

base::Status<Error> read_into(const Value& v, bool& out) { return store(read_bool(v), out); }
base::Status<Error> read_into(const Value& v, uint8_t& out) { return store(read_u8(v), out); }
base::Status<Error> read_into(const Value& v, uint16_t& out) { return store(read_u16(v), out); }
base::Status<Error> read_into(const Value& v, uint32_t& out) { return store(read_u32(v), out); }
base::Status<Error> read_into(const Value& v, uint64_t& out) { return store(read_u64(v), out); }
base::Status<Error> read_into(const Value& v, int32_t& out) { return store(read_i32(v), out); }
base::Status<Error> read_into(const Value& v, int64_t& out) { return store(read_i64(v), out); }
base::Status<Error> read_into(const Value& v, double& out) { return store(read_f64(v), out); }
base::Status<Error> read_into(const Value& v, float& out) { return store(read_f32(v), out); }
base::Status<Error> read_into(const Value& v, std::string& out) {
  return store(read_string(v), out);
}
base::Status<Error> read_into(const Value& v, Value& out) {
  out = v;
  return base::ok_status<Error>();
}

namespace {

// The two ways a record given as an array can be too short or too long.
base::Status<Error> check_record_length(size_t length, std::string_view name, size_t fields,
                                        const RecordOptions& options, Position at) {
  if (length < std::min(options.min_elements, fields)) {
    const std::string expected = "struct " + std::string(name) + " with " +
                                 std::to_string(fields) + (fields == 1 ? " element" : " elements");
    return base::err(invalid_length(length, expected, at));
  }
  if (length > fields) return base::err(invalid_length(length, "fewer elements in array", at));
  return base::ok_status<Error>();
}

}  // namespace

base::Status<Error> read_record(const Value& v, std::string_view name,
                                std::span<const Field> fields, const RecordOptions& options) {
  if (const Object* o = v.as_object()) {
    std::vector<bool> seen(fields.size(), false);
    std::vector<const Member*> members;
    members.reserve(o->size());
    for (const Member& m : *o) members.push_back(&m);
    if (options.sorted_keys) {
      std::stable_sort(members.begin(), members.end(),
                       [](const Member* a, const Member* b) { return a->key < b->key; });
    }
    for (const Member* member : members) {
      const Member& m = *member;
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != m.key) continue;
        if (seen[i]) return base::err(duplicate_field(m.key, m.key_position));
        seen[i] = true;
        BASE_TRY(fields[i].read(m.value));
        break;
      }
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !seen[i]) {
        return base::err(missing_field(fields[i].key, v.position()));
      }
    }
    return base::ok_status<Error>();
  }
  if (const Array* a = v.as_array(); a != nullptr && options.allow_array) {
    const size_t present = std::min(a->size(), fields.size());
    for (size_t i = 0; i < present; ++i) BASE_TRY(fields[i].read((*a)[i]));
    return check_record_length(a->size(), name, fields.size(), options, v.position());
  }
  return base::err(invalid_type(v, "struct " + std::string(name)));
}

base::Status<Error> read_record(PullReader& reader, std::string_view name,
                                std::span<const PulledField> fields,
                                const RecordOptions& options) {
  BASE_ASSERT(!options.sorted_keys, "a pulled record is read in document order");
  const Kind kind = reader.peek();
  if (kind == Kind::Object) {
    std::vector<bool> seen(fields.size(), false);
    reader.enter_object();
    std::string key;
    while (reader.next_member(key)) {
      size_t i = 0;
      while (i < fields.size() && fields[i].key != key) ++i;
      if (i == fields.size()) {
        reader.skip();
        continue;
      }
      if (seen[i]) return base::err(duplicate_field(key));
      seen[i] = true;
      BASE_TRY(fields[i].read(reader));
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !seen[i]) return base::err(missing_field(fields[i].key));
    }
    return base::ok_status<Error>();
  }
  if (kind == Kind::Array && options.allow_array) {
    reader.enter_array();
    size_t length = 0;
    for (; reader.next_element(); ++length) {
      if (length < fields.size()) {
        BASE_TRY(fields[length].read(reader));
      } else {
        reader.skip();
      }
    }
    return check_record_length(length, name, fields.size(), options, {});
  }
  return base::err(invalid_type(reader.shallow(), "struct " + std::string(name)));
}

}  // namespace json
