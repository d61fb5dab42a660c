#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/parse.h"
#include "json/write.h"

namespace {

struct SyntaxCase {
  std::string text;
  std::string message;
};

TEST(Parse, SyntaxErrorsNameTheProblemAndWhereItIs) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud83dx\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud83d\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"-x", "invalid number at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {"{\n  \"a\": [1,\n  ]\n}", "trailing comma at line 3 column 3"},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().message(), c.message) << c.text;
    // Checking without keeping gives the same verdict.
    auto checked = json::validate(c.text);
    ASSERT_FALSE(checked.ok()) << c.text;
    EXPECT_EQ(checked.error().message(), c.message) << c.text;
  }
}

TEST(Parse, AcceptsWhiteSpaceAroundExactlyOneValue) {
  auto parsed = json::parse(" \t\r\n{\"a\": [true, false, null]}\n\n ");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_EQ(*parsed, json::Value(json::Object{
                         {"a", json::Array{true, false, nullptr}}}));
}

TEST(Parse, NumbersKeepTheirFormAndText) {
  struct Case {
    const char* text;
    json::Number::Form form;
  };
  const Case cases[] = {
      {"0", json::Number::Form::UInt},
      {"18446744073709551615", json::Number::Form::UInt},
      {"-9223372036854775808", json::Number::Form::Int},
      {"18446744073709551616", json::Number::Form::Float},
      {"-9223372036854775809", json::Number::Form::Float},
      {"-0", json::Number::Form::Float},
      {"3.0", json::Number::Form::Float},
      {"3e0", json::Number::Form::Float},
      {"1E+2", json::Number::Form::Float},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    const json::Number* n = parsed->as_number();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->form(), c.form) << c.text;
    EXPECT_EQ(n->text(), c.text);
    // Written back exactly as read.
    EXPECT_EQ(json::write_compact(*parsed), c.text);
  }
  EXPECT_EQ(json::parse("18446744073709551615")->as_number()->as_u64(), UINT64_MAX);
  EXPECT_EQ(json::parse("-42")->as_number()->as_i64(), -42);
  EXPECT_TRUE(std::signbit(json::parse("-0")->as_number()->as_f64()));
  EXPECT_EQ(json::parse("0.1")->as_number()->as_f64(), 0.1);
}

TEST(Parse, FloatsBeyondTheDoubleRangeSaturate) {
  EXPECT_EQ(json::parse("1e400")->as_number()->as_f64(), INFINITY);
  EXPECT_EQ(json::parse("-123.5e400")->as_number()->as_f64(), -INFINITY);
  EXPECT_EQ(json::parse("1e-400")->as_number()->as_f64(), 0.0);
  EXPECT_TRUE(std::signbit(json::parse("-0.001e-400")->as_number()->as_f64()));
}

TEST(Parse, StringsDecodeEveryEscape) {
  auto parsed = json::parse(R"("q\" b\\ s\/ \b\f\n\r\t \u00e9 \u20AC \ud83d\ude00 é")");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_EQ(*parsed->as_string(),
            "q\" b\\ s/ \b\f\n\r\t \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc3\xa9");
  EXPECT_EQ(*json::parse(R"("\u0000")")->as_string(), std::string(1, '\0'));
}

TEST(Parse, RepeatedKeysAreKeptAndLookupTakesTheLast) {
  auto parsed = json::parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(parsed.ok());
  const json::Object& o = *parsed->as_object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o.members()[0].key, "a");
  EXPECT_EQ(o.members()[2].key, "a");
  EXPECT_EQ(o.find("a")->as_number()->as_u64(), 3u);
  EXPECT_EQ(o.find("c"), nullptr);
}

TEST(Parse, RecordsWhereValuesAndKeysEnd) {
  auto parsed = json::parse("{\n  \"a\": 12,\n  \"bb\": [1]\n}");
  ASSERT_TRUE(parsed.ok());
  const json::Object& o = *parsed->as_object();
  EXPECT_EQ(o.members()[0].key_position, (json::Position{2, 5}));
  EXPECT_EQ(o.members()[0].value.position(), (json::Position{2, 9}));
  EXPECT_EQ(o.members()[1].value.position(), (json::Position{3, 11}));
  EXPECT_EQ(parsed->position(), (json::Position{4, 1}));

  auto bare = json::parse("[1]", {.positions = false});
  EXPECT_FALSE(bare->position().known());
  parsed->clear_positions();
  EXPECT_FALSE(parsed->as_object()->members()[1].value.position().known());
}

TEST(Parse, NestingBeyondTheLimitFailsInsteadOfExhaustingTheStack) {
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(json::parse(ok).ok());
  EXPECT_TRUE(json::validate(ok).ok());
  const std::string deep = std::string(100000, '[');
  auto parsed = json::parse(deep);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message(), "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(json::validate(deep).error().message(), parsed.error().message());
}

TEST(Parse, RawValueKeepsTheTextAsWritten) {
  auto raw = json::parse_raw("  {\"b\": 1.50, \"a\": [ ]}\n");
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->text, "{\"b\": 1.50, \"a\": [ ]}");
  EXPECT_FALSE(json::parse_raw("{} {}").ok());
}

}  // namespace
