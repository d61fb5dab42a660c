#include "qelt/invoke_request.h"

#include <gtest/gtest.h>

#include "json/json.h"

namespace qelt {
namespace {

TEST(InvokeRequest, ReadsTheObjectAndTheArrayForm) {
  for (const char* text :
       {R"({"cmd":"get","callback":4294967295,"error":0,"inner":{"a":1},"x":[]})",
        R"( ["get", 4294967295, 0, {"a":1}] )"}) {
    auto request = parse_invoke_request(text);
    ASSERT_TRUE(request) << text << ": " << request.error().reason;
    EXPECT_EQ(request->cmd, "get");
    EXPECT_EQ(request->callback, 4294967295u);
    EXPECT_EQ(request->error, 0u);
    EXPECT_EQ(request->inner, json::Value(json::Object{{"a", 1}}));
  }
}

TEST(InvokeRequest, RefusesBadMessagesAndKeepsTheErrorIdWhereItCanBeRead) {
  const struct {
    const char* text;
    std::optional<uint32_t> error_id;
  } cases[] = {
      {R"({"cmd":"a","callback":1,"error":2,"inner":null})", 2},
      {R"({"cmd":"a","callback":1,"error":2,"inner":[]})", 2},
      {R"({"cmd":"a","callback":1,"error":2,"inner":5})", 2},
      {R"({"callback":1,"error":2,"inner":{}})", 2},
      {R"({"cmd":"a","error":2,"inner":{}})", 2},
      {R"({"cmd":"a","callback":4294967296,"error":2,"inner":{}})", 2},
      {R"({"cmd":"a","callback":-1,"error":2,"inner":{}})", 2},
      {R"({"cmd":"a","callback":1.5,"error":2,"inner":{}})", 2},
      {R"({"cmd":"a","cmd":"b","callback":1,"error":2,"inner":{}})", 2},
      {R"(["a",1,2])", 2},
      {R"({"cmd":"a","callback":1,"error":2,"error":3,"inner":{}})", std::nullopt},
      {R"({"cmd":"a","callback":1,"error":-2,"inner":{}})", std::nullopt},
      {R"({"cmd":"a","callback":1,"inner":{}})", std::nullopt},
      {R"({"cmd":"a","callback":1,"error":2,"inner":{}} x)", std::nullopt},
      {R"("text")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto request = parse_invoke_request(c.text);
    ASSERT_FALSE(request) << c.text;
    EXPECT_EQ(request.error().error_id, c.error_id) << c.text;
  }
  EXPECT_EQ(parse_invoke_request(R"(["a",1,2])").error().reason,
            "invalid length 3, expected struct InvokeRequest with 4 elements");
  EXPECT_EQ(
      parse_invoke_request(R"({"cmd":"a","callback":1,"error":2,"inner":null})").error().reason,
      "invalid type: unit value, expected a map");
}

TEST(InvokeRequest, ReplyScriptsCallTheRegisteredPageFunctions) {
  EXPECT_EQ(success_reply_script(1, json::Value()), "window.__QELT_INTERNALS__.invoke[1](null)");
  EXPECT_EQ(success_reply_script(3, json::Value(json::Object{{"b", 1}, {"a", "x"}})),
            R"(window.__QELT_INTERNALS__.invoke[3]({"a":"x","b":1}))");
  EXPECT_EQ(error_reply_script(2, json::Value("Command not found: nope")),
            R"(window.__QELT_INTERNALS__.invoke[2](new Error("Command not found: nope")))");
}

}  // namespace
}  // namespace qelt
