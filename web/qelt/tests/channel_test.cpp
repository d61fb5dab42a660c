#include "qelt/channel.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <set>
#include <thread>

#include "qelt/channel_data_scheme.h"
#include "webview_fixture.h"

namespace qelt {
namespace {

using testing::WebViewFixture;

class ChannelTest : public WebViewFixture {
 protected:
  // The data id of a bulk script, or none.
  static std::optional<uint32_t> data_id(const std::string& script) {
    std::smatch match;
    if (!std::regex_search(script, match, std::regex("'X-Channel-Data-Id': '(\\d+)'"))) return {};
    return static_cast<uint32_t>(std::stoul(match[1]));
  }
  // A web view that serves the channel-data scheme, as every framework web view does.
  QeltWebView& make_channel_webview() {
    return make_webview(
        [](sylk::WebViewBuilder& builder) { register_channel_data_scheme(builder); });
  }
  // The page of web view `view` fetches bulk payload `id`.
  sylk::HttpResponse fetch(uint32_t id, sylk::ViewId view) {
    sylk::HttpRequest request{"GET", "qelt-channel://localhost/fetch", {}, {}};
    request.headers.append("X-Channel-Data-Id", std::to_string(id));
    std::optional<sylk::HttpResponse> response = backend->request(view, "qelt-channel", request);
    EXPECT_TRUE(response);
    return response.value_or(sylk::HttpResponse{});
  }
};

TEST_F(ChannelTest, JsonEnvelopesBelow8192BytesGoInlineLargerOnesAsBulkData) {
  Channel channel(5, make_channel_webview().dispatch());
  // {"message":"…","index":0} is 24 bytes around the string's characters.
  std::string fits(8191 - 24, 'x');
  std::string too_long(8192 - 24, 'y');
  ASSERT_TRUE(channel.send(json::Value(fits)).ok());
  ASSERT_TRUE(channel.send(json::Value(too_long)).ok());

  std::vector<std::string> sent = scripts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0],
            fmt::format(R"(window.__QELT_INTERNALS__.runCallback(5, {{"message":"{}","index":0}}))",
                        fits));
  std::optional<uint32_t> id = data_id(sent[1]);
  ASSERT_TRUE(id);
  EXPECT_EQ(
      sent[1],
      fmt::format("window.__QELT_INTERNALS__.fetchChannelData('__qelt_channel_fetch_data__', "
                  "{{'X-Channel-Data-Id': '{}'}})\n"
                  "                .then((response) => window.__QELT_INTERNALS__.runCallback(5, "
                  "{{ message: response, index: 1 }}))\n"
                  "                .catch((error) => {{ console.error(error); "
                  "window.__QELT_INTERNALS__.runCallback(5, {{ skip: true, index: 1 }}); }})",
                  *id));

  // Bound to this web view: another one's page cannot take it, even with the right id.
  sylk::WebViewBuilder other_builder = sylk::WebViewBuilder::new_with_web_context(context);
  register_channel_data_scheme(other_builder);
  auto other = other_builder.build_in_parent_view(sylk::WindowHandle{sylk::WindowKind::X11, 2});
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(fetch(*id, static_cast<sylk::ViewId>(std::stoul(other->id()))).status, 404);
  sylk::HttpResponse body = fetch(*id, view_id);
  EXPECT_EQ(body.status, 200);
  EXPECT_EQ(*body.headers.get("Content-Type"), "application/json");
  EXPECT_EQ(body.body_text(), "\"" + too_long + "\"");
  EXPECT_EQ(fetch(*id, view_id).status, 404);
}

TEST_F(ChannelTest, BytesBelow1024GoInlineLargerOnesAsBulkBytes) {
  Channel channel(3, make_channel_webview().dispatch());
  std::vector<uint8_t> small(1023), large(1024);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i);
  small.assign(large.begin(), large.begin() + 1023);
  ASSERT_TRUE(channel.send_bytes(small).ok());
  ASSERT_TRUE(channel.send_bytes(large).ok());

  std::vector<std::string> sent = scripts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], fmt::format("window.__QELT_INTERNALS__.runCallback(3, {{ message: new "
                                 "Uint8Array([{}]).buffer, index: 0 }})",
                                 fmt::join(small, ",")));
  std::optional<uint32_t> id = data_id(sent[1]);
  ASSERT_TRUE(id);
  EXPECT_NE(sent[1].find("{ message: response, index: 1 }"), std::string::npos);
  sylk::HttpResponse body = fetch(*id, view_id);
  EXPECT_EQ(*body.headers.get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(*body.headers.get("Content-Length"), "1024");
  EXPECT_EQ(body.body, large);
}

TEST_F(ChannelTest, EndMarkersCountTheMessagesSentAndCloseSendsTwo) {
  Channel channel(7, make_webview().dispatch());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(channel.send(json::Value(i)).ok());
  ASSERT_TRUE(std::move(channel).close().ok());
  std::vector<std::string> sent = scripts();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[2], R"(window.__QELT_INTERNALS__.runCallback(7, {"message":2,"index":2}))");
  EXPECT_EQ(sent[3], R"(window.__QELT_INTERNALS__.runCallback(7, {"end":true,"index":3}))");
  EXPECT_EQ(sent[4], sent[3]);
}

TEST_F(ChannelTest, SendersOnManyThreadsTakeUniqueConsecutiveIndexes) {
  Channel channel(1, make_webview().dispatch());
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(channel.send(json::Value(i)).ok());
    });
  }
  for (std::thread& sender : senders) sender.join();
  ASSERT_TRUE(turn_until([&] { return scripts().size() == 200; }));

  std::set<int> indexes;
  for (const std::string& script : scripts()) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(script, match, std::regex(R"("index":(\d+)\})")));
    indexes.insert(std::stoi(match[1]));
  }
  EXPECT_EQ(indexes.size(), 200u);
  EXPECT_EQ(*indexes.rbegin(), 199);
}

TEST_F(ChannelTest, AClosedWebViewFailsEverySendAndKeepsNoPayload) {
  Channel channel(2, make_webview().dispatch());
  webview.reset();
  uint32_t next = ChannelDataStore::global().next_id();
  for (auto result :
       {channel.send(json::Value(1)), channel.send(json::Value(std::string(9000, 'z'))),
        channel.send_bytes(std::vector<uint8_t>(2000)), channel.send_end()}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "WebView is closed");
  }
  for (uint32_t id = next; id < next + 3; ++id)
    EXPECT_FALSE(ChannelDataStore::global().contains(id));
}

// A channel opened by one document of the page talks to that document only: once the page is
// replaced (a reload gives its callback ids to new objects), what it sends never runs.
TEST_F(ChannelTest, AChannelOfAReplacedDocumentDropsItsMessagesAndFreesTheirPayloads) {
  make_channel_webview();
  Channel old_page(4, webview->dispatch().for_current_document());
  Channel unbound(5, webview->dispatch());
  ASSERT_TRUE(old_page.send(json::Value("before")).ok());

  // Messages on their way to the run loop when the new document commits: dropped where they
  // would be evaluated. The unbound channel's message, posted last, shows they have all run.
  ChannelDataStore& store = ChannelDataStore::global();
  const uint32_t first_id = store.next_id() + 1;
  std::thread([&] {
    EXPECT_TRUE(old_page.send(json::Value("late")).ok());
    EXPECT_TRUE(old_page.send_bytes(std::vector<uint8_t>(2000)).ok());
    EXPECT_TRUE(unbound.send(json::Value("marker")).ok());
  }).join();
  backend->commit(view_id, "about:blank");
  ASSERT_TRUE(turn_until([&] { return scripts().size() == 2; }));
  EXPECT_FALSE(store.contains(first_id));

  // From now on every send fails, and nothing is parked for a page that cannot fetch it.
  EXPECT_FALSE(old_page.document_showing());
  const uint32_t next_id = store.next_id() + 1;
  for (auto result :
       {old_page.send(json::Value(1)), old_page.send(json::Value(std::string(9000, 'z'))),
        old_page.send_bytes(std::vector<uint8_t>(2000)), old_page.send_bytes({}),
        old_page.send_end()}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ChannelError::Kind::ChannelClosed);
    EXPECT_EQ(result.error().text(), "Channel already closed");
  }
  EXPECT_EQ(store.next_id(), next_id);
  // A channel of no document goes on as before.
  EXPECT_TRUE(unbound.document_showing());
  ASSERT_TRUE(unbound.send(json::Value("after")).ok());
  EXPECT_EQ(scripts(),
            (std::vector<std::string>{
                R"(window.__QELT_INTERNALS__.runCallback(4, {"message":"before","index":0}))",
                R"(window.__QELT_INTERNALS__.runCallback(5, {"message":"marker","index":0}))",
                R"(window.__QELT_INTERNALS__.runCallback(5, {"message":"after","index":1}))"}));
}

TEST(ChannelToken, ReadsTheIdAfterThePrefixOnly) {
  EXPECT_EQ(parse_channel_token("__CHANNEL__:12").value(), 12u);
  EXPECT_EQ(parse_channel_token("__CHANNEL__:+4294967295").value(), 4294967295u);
  for (const char* bad : {"__CHANNEL__:", "__CHANNEL__:x", "__CHANNEL__:-1", "__CHANNEL__: 1",
                          "__CHANNEL__:4294967296", "__channel__:1", "12"}) {
    auto id = parse_channel_token(bad);
    ASSERT_FALSE(id.ok()) << bad;
    EXPECT_EQ(id.error().text(), std::string("Invalid channel ID format: ") + bad);
  }
}

}  // namespace
}  // namespace qelt
