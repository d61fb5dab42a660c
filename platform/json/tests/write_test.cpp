#include <gtest/gtest.h>

#include <string>

#include "json/parse.h"
#include "json/write.h"

namespace {

json::Value sample() {
  json::Object diagnostics;
  diagnostics.push_back("consent", nullptr);
  json::Object root;
  root.push_back("schema_version", 5);
  root.push_back("name", "A\"b");
  root.push_back("values", json::Array{1.0, 0.875, -2});
  root.push_back("empty_list", json::Array{});
  root.push_back("empty_map", json::Object{});
  root.push_back("diagnostics", std::move(diagnostics));
  return json::Value(std::move(root));
}

TEST(Write, CompactHasNoWhiteSpace) {
  EXPECT_EQ(json::write_compact(sample()),
            R"({"schema_version":5,"name":"A\"b","values":[1.0,0.875,-2],"empty_list":[],)"
            R"("empty_map":{},"diagnostics":{"consent":null}})");
}

TEST(Write, PrettyIndentsByTwoAndEndsWithoutNewline) {
  EXPECT_EQ(json::write_pretty(sample()),
            "{\n"
            "  \"schema_version\": 5,\n"
            "  \"name\": \"A\\\"b\",\n"
            "  \"values\": [\n"
            "    1.0,\n"
            "    0.875,\n"
            "    -2\n"
            "  ],\n"
            "  \"empty_list\": [],\n"
            "  \"empty_map\": {},\n"
            "  \"diagnostics\": {\n"
            "    \"consent\": null\n"
            "  }\n"
            "}");
}

TEST(Write, SortedKeysFollowByteOrderAtEveryLevel) {
  json::Object inner;
  inner.push_back("z", 1);
  inner.push_back("Z", 2);
  json::Object root;
  root.push_back("value", 1);
  root.push_back("\xc3\xa9", 2);  // non-ASCII sorts after ASCII
  root.push_back("ok", std::move(inner));
  root.push_back("Text", 3);
  EXPECT_EQ(json::write(json::Value(std::move(root)), {.sort_keys = true}),
            R"({"Text":3,"ok":{"Z":2,"z":1},"value":1,"é":2})");
}

TEST(Write, StringsEscapeOnlyWhatJsonNeeds) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"\xe6\x97\xa5\xf0\x9f\x98\x80", "\"\xe6\x97\xa5\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::quoted(c.in), c.out);
    // And the reader gives the text back.
    EXPECT_EQ(*json::parse(c.out)->as_string(), c.in);
  }
}

TEST(Write, ObjectSetReplacesInPlaceAndEraseRemoves) {
  json::Object o;
  o.set("a", 1);
  o.set("b", 2);
  o.set("a", 3);
  o["c"] = true;
  EXPECT_TRUE(o.erase("b"));
  EXPECT_FALSE(o.erase("b"));
  EXPECT_EQ(json::write_compact(json::Value(std::move(o))), R"({"a":3,"c":true})");
}

TEST(Write, ParsedDocumentsRoundTripByteForByte) {
  const std::string texts[] = {
      R"({"format_version":1,"params":[{"param_id":0,"value_bits":4602678819172646912}],"custom_properties":{"a":[1,2]}})",
      R"([1.50,-0,1E5,18446744073709551616,"\u00e9",{}])",
  };
  const std::string canonical[] = {texts[0], "[1.50,-0,1E5,18446744073709551616,\"\xc3\xa9\",{}]"};
  for (size_t i = 0; i < 2; ++i) {
    auto parsed = json::parse(texts[i]);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(json::write_compact(*parsed), canonical[i]);
  }
}

}  // namespace
