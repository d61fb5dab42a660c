#include "sylk/scheme_task.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "view_fixture.h"

namespace sylk {
namespace {

// Hands out a body a few bytes at a time, then ends or fails.
class ChunkedBody final : public BodyStream {
 public:
  ChunkedBody(std::vector<uint8_t> bytes, size_t chunk, bool fail_at_end)
      : bytes_(std::move(bytes)), chunk_(chunk), fail_at_end_(fail_at_end) {}
  ptrdiff_t read(uint8_t* into, size_t capacity) override {
    if (offset_ == bytes_.size()) return fail_at_end_ ? -1 : 0;
    size_t count = std::min({chunk_, capacity, bytes_.size() - offset_});
    std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(offset_), count, into);
    offset_ += count;
    return static_cast<ptrdiff_t>(count);
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t chunk_;
  bool fail_at_end_;
  size_t offset_ = 0;
};

TEST(SchemeRequests, AStreamedBodyArrivesWholeAndAnUnreadableRequestIsRefused) {
  std::vector<uint8_t> posted(1000);
  for (size_t i = 0; i < posted.size(); ++i) posted[i] = static_cast<uint8_t>(i * 7);
  for (bool fail_at_end : {false, true}) {
    SchemeRequest request{.method = "POST",
                          .uri = "qelt-plugin://localhost/save",
                          .headers = {{"Content-Type", "text/plain"}}};
    request.body_stream = std::make_unique<ChunkedBody>(posted, 7, fail_at_end);
    std::optional<HttpRequest> read = http_request_from(request);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->body, posted);
    EXPECT_EQ(read->method, "POST");
    EXPECT_EQ(*read->headers.get("content-type"), "text/plain");
  }

  const struct {
    const char* method;
    const char* uri;
    HttpHeader header;
  } refused[] = {
      {"GE T", "x://h/", {"A", "1"}},     {"", "x://h/", {"A", "1"}},
      {"GET", "x://h/a b", {"A", "1"}},   {"GET", "x://h/\xC3\xA9", {"A", "1"}},
      {"GET", "/relative", {"A", "1"}},   {"GET", "x://h/", {"A B", "1"}},
      {"GET", "x://h/", {"A", "1\r\n2"}}, {"GET", "x://h/", {"A", std::string("1\0", 2)}},
  };
  for (const auto& c : refused) {
    SchemeRequest request{.method = c.method, .uri = c.uri, .headers = {c.header}};
    EXPECT_FALSE(http_request_from(request)) << c.method << " " << c.uri << " " << c.header.name;
  }
}

TEST(SchemeResponses, ComputedLengthUnlessTheHandlerGivesOneAndTheLastRepeatWins) {
  HttpResponse response{.status = 201,
                        .headers = {{"Set-Cookie", "a=1"},
                                    {"Content-Length", "5"},
                                    {"X-Bad", "line\nbreak"},
                                    {"Content-Type", "text/html"},
                                    {"set-cookie", "b=2"},
                                    {"X-Wide", "caf\xC3\xA9"}},
                        .body = {'a', 'b', 'c'}};
  EXPECT_EQ(scheme_response_from(response),
            (SchemeResponse{.status = 201,
                            .headers = {{"content-type", "text/html"},
                                        {"content-length", "5"},
                                        {"set-cookie", "b=2"}},
                            .body = {'a', 'b', 'c'}}));
  EXPECT_EQ(scheme_response_from(HttpResponse{.body = {'x', 'y'}}).headers,
            (std::vector<HttpHeader>{{"content-length", "2"}}));
}

class SchemeTaskTest : public testing::ViewTest {
 protected:
  // A view whose "later" scheme keeps its responders for the test to answer.
  WebView build_deferring() {
    return build([&](WebViewBuilder& b) {
      b.add_custom_scheme(
          "later", [&](std::string_view, HttpRequest request, CustomProtocolResponder responder) {
            held.emplace_back(std::move(request), std::move(responder));
          });
      b.set_page_message_handler([](const HttpRequest&) {});
    });
  }
  void start(ViewId id, SchemeTaskId task, std::string uri = "later://x/") {
    events_of(id).scheme_task_started(task, "later", SchemeRequest{.uri = std::move(uri)});
  }
  ViewEvents& events_of(ViewId id) { return *backend->events(id); }
  std::vector<SchemeTaskId> answered(ViewId id) {
    std::vector<SchemeTaskId> tasks;
    for (const auto& [task, response] : backend->scheme_answers(id)) tasks.push_back(task);
    return tasks;
  }

  std::vector<std::pair<HttpRequest, CustomProtocolResponder>> held;
};

TEST_F(SchemeTaskTest, AnAnswerIsWrittenOnlyToTheRequestItWasMadeFor) {
  WebView view = build_deferring();
  ViewId id = view_id(view);

  start(id, 1, "later://x/a?b=1");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].first.uri, "later://x/a?b=1");
  held[0].second.respond(HttpResponse{.body = {'o', 'k'}});
  held[0].second.respond(HttpResponse{.status = 500});  // a responder answers once
  EXPECT_EQ(answered(id), std::vector<SchemeTaskId>{1});

  // Stopped before the answer: nothing is written.
  start(id, 2);
  events_of(id).scheme_task_stopped(2);
  held[1].second.respond(HttpResponse{});

  // The engine reuses key 3 for a new request: the old answer no longer fits it.
  start(id, 3);
  start(id, 3);
  held[2].second.respond(HttpResponse{.status = 410});
  held[3].second.respond(HttpResponse{.status = 200});
  EXPECT_EQ(answered(id), (std::vector<SchemeTaskId>{1, 3}));
  EXPECT_EQ(backend->scheme_answers(id).back().second.status, 200);

  // A request that cannot be an HTTP request is answered 404 without reaching the handler; a
  // scheme the view does not serve is left unanswered.
  start(id, 4, "later://x/a b");
  events_of(id).scheme_task_started(5, "other", SchemeRequest{.uri = "other://x/"});
  EXPECT_EQ(held.size(), 4u);
  ASSERT_EQ(answered(id), (std::vector<SchemeTaskId>{1, 3, 4}));
  EXPECT_EQ(backend->scheme_answers(id).back().second, SchemeResponse{.status = 404});
}

TEST_F(SchemeTaskTest, TheDropShutsTheSchemesBeforeTheViewGoes) {
  WebView view = build_deferring();
  ViewId id = view_id(view);
  start(id, 1);
  start(id, 2);
  // The platform answers a request in the middle of the teardown: too late already.
  backend->on_call([&](const testing::FakeCall& call) {
    if (call.op == "remove_script_message_handler") held[0].second.respond(HttpResponse{});
  });
  size_t before = backend->calls().size();
  { WebView dropped = std::move(view); }
  held[1].second.respond(HttpResponse{});

  std::vector<testing::FakeCall> calls = backend->calls();
  ASSERT_EQ(calls.size(), before + 2);
  EXPECT_EQ(calls[before].op, "remove_script_message_handler");
  EXPECT_EQ(calls[before + 1].op, "remove_view");
  EXPECT_TRUE(backend->scheme_answers(id).empty());
}

}  // namespace
}  // namespace sylk
