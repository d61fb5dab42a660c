// How the page-command records read themselves: objects in ascending key order, as from a
// sorted map (when several members are wrong, the page hears about the first of them in that
// order), and the record handed back only when every field read.
#pragma once

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/error.h"
#include "json/read.h"

namespace zorv_core_device {

inline constexpr json::RecordOptions kPageRecord{.sorted_keys = true};

// Reads the record T called `name` from `value`; `fields(T&)` lists its fields in declared
// order.
template <class T, class F>
base::Result<T, json::Error> read_page_record(const json::Value& value, std::string_view name,
                                              F fields, json::RecordOptions options = kPageRecord) {
  T record;
  const std::vector<json::Field> list = fields(record);
  auto read = json::read_record(value, name, std::span<const json::Field>(list), options);
  if (!read.ok()) return base::err(std::move(read).error());
  return record;
}

}  // namespace zorv_core_device
