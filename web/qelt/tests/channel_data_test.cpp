#include <gtest/gtest.h>

#include "qelt/channel_data_scheme.h"
#include "qelt/channel_data_store.h"

namespace qelt {
namespace {

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ChannelDataStore, IdsCountFromOneAndEachEntryIsTakenOnceByItsOwnWebView) {
  ChannelDataStore store;
  EXPECT_EQ(store.next_id(), 1u);
  EXPECT_EQ(store.next_id(), 2u);

  store.insert(1, "1", {ChannelDataKind::Json, bytes("[1]")});
  store.insert(2, "1", {ChannelDataKind::Binary, bytes("ab")});
  store.insert(3, "2", {ChannelDataKind::Json, bytes("{}")});
  EXPECT_FALSE(store.take(1, "2"));  // another web view's page
  EXPECT_EQ(store.take(1, "1"), (ChannelData{ChannelDataKind::Json, bytes("[1]")}));
  EXPECT_FALSE(store.take(1, "1"));

  store.discard_webview("1");
  EXPECT_FALSE(store.contains(2));
  EXPECT_TRUE(store.contains(3));
  store.discard(3);
  EXPECT_FALSE(store.contains(3));
}

class ChannelDataScheme : public ::testing::Test {
 protected:
  static sylk::HttpRequest fetch(std::string id_header,
                                 std::string uri = "qelt-channel://localhost/fetch") {
    sylk::HttpRequest request{"GET", std::move(uri), {}, {}};
    request.headers.append("x-channel-data-id", std::move(id_header));
    return request;
  }
  ChannelDataStore& store = ChannelDataStore::global();
};

TEST_F(ChannelDataScheme, OptionsAnswersCorsOnAnyPath) {
  sylk::HttpResponse response =
      serve_channel_data("1", {"OPTIONS", "qelt-channel://localhost/anything", {}, {}});
  EXPECT_EQ(response, (sylk::HttpResponse{200,
                                          {{"Access-Control-Allow-Origin", "*"},
                                           {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                                           {"Access-Control-Allow-Headers", "*"},
                                           {"Content-Length", "0"}},
                                          {}}));
}

TEST_F(ChannelDataScheme, AKnownIdIsServedOnceToItsWebView) {
  uint32_t json_id = store.next_id();
  uint32_t binary_id = store.next_id();
  store.insert(json_id, "7", {ChannelDataKind::Json, bytes("{\"a\":1}")});
  store.insert(binary_id, "7", {ChannelDataKind::Binary, bytes("\x01\x02\x03")});

  EXPECT_EQ(serve_channel_data("8", fetch(std::to_string(json_id))).status, 404);
  EXPECT_EQ(serve_channel_data("7", fetch(std::to_string(json_id))),
            (sylk::HttpResponse{200,
                                {{"Content-Type", "application/json"},
                                 {"Content-Length", "7"},
                                 {"Access-Control-Allow-Origin", "*"}},
                                bytes("{\"a\":1}")}));
  sylk::HttpResponse again = serve_channel_data("7", fetch(std::to_string(json_id)));
  EXPECT_EQ(again, (sylk::HttpResponse{404, {{"Content-Length", "0"}}, {}}));

  sylk::HttpResponse binary = serve_channel_data("7", fetch("+" + std::to_string(binary_id)));
  EXPECT_EQ(binary.status, 200);
  EXPECT_EQ(*binary.headers.get("content-type"), "application/octet-stream");
  EXPECT_EQ(binary.body, bytes("\x01\x02\x03"));
}

TEST_F(ChannelDataScheme, MalformedIdsAndOtherPathsAnswerNotFound) {
  uint32_t id = store.next_id();
  std::string text = std::to_string(id);
  store.insert(id, "7", {ChannelDataKind::Json, bytes("1")});
  for (const std::string& header : {" " + text, "-" + text, text + "a", std::string("4294967296"),
                                    std::string("+"), std::string()}) {
    EXPECT_EQ(serve_channel_data("7", fetch(header)).status, 404) << header;
  }
  EXPECT_EQ(serve_channel_data("7", fetch(text, "qelt-channel://localhost/fetch/x")).status, 404);
  EXPECT_EQ(serve_channel_data("7", {"GET", "qelt-channel://localhost/fetch", {}, {}}).status, 404);
  // None of these took the entry; the query is not part of the path.
  EXPECT_EQ(serve_channel_data("7", fetch(text, "qelt-channel://localhost/fetch?x=1")).status, 200);
}

}  // namespace
}  // namespace qelt
