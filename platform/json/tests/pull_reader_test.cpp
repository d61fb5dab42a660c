// Reading a JSON text without a document: the walk meets every value in order, a container
// taken whole comes out empty, records read from the walk as from the parsed document, and a
// text that does not parse does not open.
#include "json/pull_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"

namespace {

// Every value in document order: containers entered (or, `shallow_below` deep, taken whole),
// keys as "key:", scalars as compact JSON.
std::string walk(json::PullReader& r, size_t shallow_below = 100, size_t depth = 0) {
  const json::Kind kind = r.peek();
  if (depth >= shallow_below || (kind != json::Kind::Array && kind != json::Kind::Object)) {
    return json::write_compact(r.shallow()) + " ";
  }
  std::string out;
  if (kind == json::Kind::Array) {
    out += "[ ";
    r.enter_array();
    while (r.next_element()) out += walk(r, shallow_below, depth + 1);
    return out + "] ";
  }
  out += "{ ";
  r.enter_object();
  std::string key;
  while (r.next_member(key)) out += key + ": " + walk(r, shallow_below, depth + 1);
  return out + "} ";
}

TEST(PullReader, WalksEveryValueInOrderAndTakesContainersWholeAsEmpty) {
  const std::string_view text =
      " {\"a\\u00e9\" : [1, -2.5e3, \"x\\ny\", [], {}], \"b\":{\"c\":[null,true,false]}, \"a\":0} ";
  auto reader = json::PullReader::open(text);
  ASSERT_TRUE(reader.ok()) << reader.error().message();
  EXPECT_EQ(walk(*reader),
            "{ a\xc3\xa9: [ 1 -2.5e3 \"x\\ny\" [ ] { } ] b: { c: [ null true false ] } a: 0 } ");
  reader->rewind();
  EXPECT_EQ(walk(*reader, 1), "{ a\xc3\xa9: [] b: {} a: 0 } ");
  reader->rewind();
  EXPECT_EQ(json::write_compact(reader->shallow()), "{}");

  // Opening checks the whole text: the walk itself never meets a fault.
  for (std::string_view bad : {"[1,2", "[1] [2]", "{\"a\":[1,}"}) {
    auto refused = json::PullReader::open(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error().message(), json::parse(bad).error().message()) << bad;
  }
}

struct Request {
  std::string key;
  uint32_t id = 0;
  std::optional<double> value;
};

std::string from_document(std::string_view text, const json::RecordOptions& options) {
  auto v = json::parse(text, {.positions = false});
  Request r;
  auto st = json::read_record(
      *v, "Request",
      {json::field("key", r.key), json::field("id", r.id), json::field("value", r.value)},
      options);
  return st.ok() ? r.key + "/" + std::to_string(r.id) + "/" + std::to_string(r.value.value_or(-1))
                 : st.error().message();
}

std::string pulled(std::string_view text, const json::RecordOptions& options) {
  auto reader = json::PullReader::open(text);
  Request r;
  auto st = json::read_record(*reader, "Request",
                              {json::pulled_field("key", r.key), json::pulled_field("id", r.id),
                               json::pulled_field("value", r.value)},
                              options);
  return st.ok() ? r.key + "/" + std::to_string(r.id) + "/" + std::to_string(r.value.value_or(-1))
                 : st.error().message();
}

// Same values, same first fault, same texts as from the document (which has no positions).
TEST(PullReader, RecordsReadAsFromTheParsedDocument) {
  const char* texts[] = {
      R"({"type":"x","id":7,"key":"k","value":null,"extra":[1,{"id":"no"}]})",
      R"({"key":"k","id":1,"value":1})",
      R"({})",
      R"({"key":"k"})",
      R"({"key":"a","key":"b","id":1})",
      R"({"key":5,"id":-1})",
      R"({"key":"k","id":4294967296})",
      R"({"key":"k","id":3.0})",
      R"({"key":[1,2],"id":1})",
      R"({"key":{"a":1},"id":1})",
      R"(["k",7,0.5])",
      R"(["k",7])",
      R"(["k",7,0.5,[1,2]])",
      R"([1,7,0.5])",
      R"([])",
      R"("text")",
      R"(12.5)",
      R"(null)",
  };
  json::RecordOptions two_elements;
  two_elements.min_elements = 2;
  json::RecordOptions objects_only;
  objects_only.allow_array = false;
  for (const char* text : texts) {
    for (const json::RecordOptions& options : {json::RecordOptions{}, two_elements, objects_only}) {
      EXPECT_EQ(pulled(text, options), from_document(text, options))
          << text << " min_elements=" << options.min_elements
          << " allow_array=" << options.allow_array;
    }
  }
}

}  // namespace
