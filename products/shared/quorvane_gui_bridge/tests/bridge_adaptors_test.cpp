#include "quorvane_gui_bridge/bridge_adaptors.h"

#include <gtest/gtest.h>

#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"

namespace quorvane_gui_bridge {
namespace {

struct KeyRequest {
  std::string key;
  static base::Result<KeyRequest, json::Error> read(const json::Value& value) {
    KeyRequest request;
    BASE_TRY(json::read_record(value, "KeyRequest", {json::field("key", request.key)}));
    return request;
  }
};

TEST(BridgeArgument, ReadsTheNamedArgumentOrSaysWhyNot) {
  struct Case {
    const char* args;
    const char* outcome;  // the key read, or the error as compact JSON
  };
  const Case cases[] = {
      {R"({"request":{"key":"a"},"other":1})", "a"},
      {R"({"entry":{"key":"a"}})", R"("Missing argument 'request'")"},
      {R"(null)", R"("Missing argument 'request'")"},
      {R"([{"key":"a"}])", R"("Missing argument 'request'")"},
      // Parsed with positions, yet the page is told only what is wrong.
      {R"({"request":{}})", R"("missing field `key`")"},
      {R"({"request":"k"})", R"("invalid type: string \"k\", expected struct KeyRequest")"},
  };
  for (const Case& c : cases) {
    auto args = json::parse(c.args);
    ASSERT_TRUE(args.ok()) << c.args;
    auto read = bridge_argument<KeyRequest>(*args, "request");
    EXPECT_EQ(read.ok() ? read->key : json::write_compact(read.error()), c.outcome) << c.args;
  }
}

}  // namespace
}  // namespace quorvane_gui_bridge
