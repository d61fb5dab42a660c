#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "json/parse.h"
#include "json/read.h"

namespace {

// A small record of the usual shape: a required text, a required u32 and an optional float.
struct Request {
  std::string key;
  uint32_t id = 0;
  std::optional<double> value;
};

base::Result<Request, json::Error> read_request(const json::Value& v,
                                                json::RecordOptions options = {}) {
  Request r;
  auto st = json::read_record(
      v, "Request",
      {json::field("key", r.key), json::field("id", r.id), json::field("value", r.value)},
      options);
  if (!st.ok()) return base::err(std::move(st).error());
  return r;
}

std::string error_of(std::string_view text, json::RecordOptions options = {}) {
  auto v = json::parse(text);
  if (!v.ok()) return "parse: " + v.error().message();
  auto r = read_request(*v, options);
  return r.ok() ? "ok" : r.error().message();
}

TEST(ReadRecord, ObjectFormSkipsUnknownKeysAndTakesOptionalNull) {
  auto v = json::parse(R"({"type":"x","id":7,"key":"k","value":null,"extra":[1,{}]})");
  auto r = read_request(*v);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->key, "k");
  EXPECT_EQ(r->id, 7u);
  EXPECT_FALSE(r->value.has_value());
  auto with_int = read_request(*json::parse(R"({"key":"k","id":1,"value":1})"));
  EXPECT_EQ(with_int->value, 1.0);
}

TEST(ReadRecord, ErrorsUseTheStandardTextsWithThePositionInTheText) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({})", "missing field `key` at line 1 column 2"},
      {R"({"id":1})", "missing field `key` at line 1 column 8"},
      {R"({"key":"k"})", "missing field `id` at line 1 column 11"},
      {R"({"key":"a","key":"b","id":1})", "duplicate field `key` at line 1 column 16"},
      {R"({"key":5,"id":1})", "invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"({"key":"k","id":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 18"},
      {R"({"key":"k","id":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
      {R"({"key":"k","id":4294967295})", "ok"},
      {R"({"key":"k","id":3.0})",
       "invalid type: floating point `3.0`, expected u32 at line 1 column 19"},
      {R"({"key":"k","id":3e0})",
       "invalid type: floating point `3.0`, expected u32 at line 1 column 19"},
      {R"({"key":"k","id":"7"})",
       "invalid type: string \"7\", expected u32 at line 1 column 19"},
      {R"({"key":"k","id":true})",
       "invalid type: boolean `true`, expected u32 at line 1 column 20"},
      {R"({"key":"k","id":1,"value":"x"})",
       "invalid type: string \"x\", expected f64 at line 1 column 29"},
      {R"({"key":null,"id":1})", "invalid type: unit value, expected a string at line 1 column 11"},
      {R"({"key":[],"id":1})", "invalid type: sequence, expected a string at line 1 column 9"},
      {R"("text")", "invalid type: string \"text\", expected struct Request at line 1 column 6"},
      {R"(12.5)", "invalid type: floating point `12.5`, expected struct Request at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(ReadRecord, ArrayFormTakesFieldsInDeclarationOrder) {
  const struct {
    const char* text;
    size_t min_elements;
    const char* message;
  } cases[] = {
      {R"(["k",7,0.5])", SIZE_MAX, "ok"},
      {R"(["k",7,null])", SIZE_MAX, "ok"},
      {R"(["k"])", SIZE_MAX, "invalid length 1, expected struct Request with 3 elements at line 1 column 5"},
      {R"([])", SIZE_MAX, "invalid length 0, expected struct Request with 3 elements at line 1 column 2"},
      {R"(["k",7])", 2, "ok"},
      {R"(["k",7,0.5,1])", SIZE_MAX, "invalid length 4, expected fewer elements in array at line 1 column 13"},
      {R"([1,7,0.5])", SIZE_MAX, "invalid type: integer `1`, expected a string at line 1 column 2"},
  };
  for (const auto& c : cases) {
    json::RecordOptions options;
    options.min_elements = c.min_elements;
    EXPECT_EQ(error_of(c.text, options), c.message) << c.text;
  }
  json::RecordOptions objects_only;
  objects_only.allow_array = false;
  EXPECT_EQ(error_of(R"(["k",7,0.5])", objects_only),
            "invalid type: sequence, expected struct Request at line 1 column 11");
}

TEST(ReadRecord, SortedKeysDecideWhichWrongMemberIsReported) {
  const char* text = R"({"key":5,"id":-1})";
  EXPECT_EQ(error_of(text), "invalid type: integer `5`, expected a string at line 1 column 8");
  json::RecordOptions sorted;
  sorted.sorted_keys = true;
  EXPECT_EQ(error_of(text, sorted), "invalid value: integer `-1`, expected u32 at line 1 column 16");
}

TEST(ReadRecord, ValuesBuiltInCodeGiveTheBareMessage) {
  json::Value v = json::Object{{"id", -1}};
  EXPECT_EQ(read_request(v).error().message(), "invalid value: integer `-1`, expected u32");
  auto parsed = json::parse(R"({"id":1})");
  parsed->clear_positions();
  EXPECT_EQ(read_request(*parsed).error().message(), "missing field `key`");
  EXPECT_EQ(read_request(*parsed).error().reason(), "missing field `key`");
}

TEST(ReadValue, IntegerAndFloatReadersKeepToTheirRanges) {
  EXPECT_EQ(*json::read_u8(*json::parse("255")), 255);
  EXPECT_EQ(json::read_u8(*json::parse("256")).error().reason(),
            "invalid value: integer `256`, expected u8");
  EXPECT_EQ(*json::read_i64(*json::parse("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(json::read_i32(*json::parse("2147483648")).error().reason(),
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(*json::read_u64(*json::parse("18446744073709551615")), UINT64_MAX);
  EXPECT_EQ(json::read_u64(*json::parse("18446744073709551616")).error().reason(),
            "invalid type: floating point `18446744073709552000.0`, expected u64");
  EXPECT_EQ(*json::read_f32(*json::parse("-14")), -14.0f);
  EXPECT_EQ(json::read_bool(*json::parse("0")).error().reason(),
            "invalid type: integer `0`, expected a boolean");
  EXPECT_EQ(json::read_f64(*json::parse("{}")).error().reason(),
            "invalid type: map, expected f64");
  EXPECT_EQ(json::read_u32(*json::parse("1e-7")).error().reason(),
            "invalid type: floating point `0.0000001`, expected u32");
}

TEST(ReadValue, VariantsByNameOrSingleKeyMap) {
  constexpr std::array<std::string_view, 5> kLevels = {"error", "warn", "info", "debug", "trace"};
  constexpr std::array<std::string_view, 2> kScales = {"dbfs", "lufs"};
  EXPECT_EQ(*json::read_variant(*json::parse(R"("warn")"), kLevels), 1u);
  EXPECT_EQ(*json::read_variant(*json::parse(R"({"warn":null})"), kLevels), 1u);
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"("WARN")",
       "unknown variant `WARN`, expected one of `error`, `warn`, `info`, `debug`, `trace` at line 1 column 6"},
      {R"({})", "invalid value: map, expected map with a single key at line 1 column 2"},
      {R"({"warn":null,"info":null})",
       "invalid value: map, expected map with a single key at line 1 column 25"},
      {R"({"warn":1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
      {R"({"loud":null})",
       "unknown variant `loud`, expected one of `error`, `warn`, `info`, `debug`, `trace` at line 1 column 7"},
      {"5", "invalid type: integer `5`, expected string or map at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = json::read_variant(*json::parse(c.text), kLevels);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
  EXPECT_EQ(json::read_variant(*json::parse(R"("LUFS")"), kScales).error().reason(),
            "unknown variant `LUFS`, expected `dbfs` or `lufs`");
}

}  // namespace
