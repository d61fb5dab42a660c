#include "qelt/command_handler.h"

#include <gtest/gtest.h>

#include "async/oneshot.h"
#include "webview_fixture.h"
#include "zorv_log/log_capture.h"

namespace qelt {
namespace {

using testing::WebViewFixture;

class CommandHandlerTest : public WebViewFixture {
 protected:
  std::shared_ptr<QeltCommandHandler> handler = QeltCommandHandler::create();

  // A web view whose page messages go to `handler`, connected as the builder connects it.
  void connect() {
    make_webview([&](sylk::WebViewBuilder& builder) {
      builder.set_page_message_handler(page_message_hook(handler));
    });
    handler->set_webview(webview->dispatch());
  }
  // The page posts `text`; gives the replies evaluated once the run loop has handled it.
  std::vector<std::string> post(std::string text, size_t replies_expected = 1) {
    backend->post_message(view_id, "about:blank", std::move(text));
    EXPECT_TRUE(turn_until([&] { return scripts().size() >= replies_expected; }));
    for (int i = 0; i < 3; ++i) turn();  // nothing more is on its way
    return scripts();
  }
};

TEST_F(CommandHandlerTest, RepliesSettleThePagesCallsByTheirIds) {
  handler->register_command("nothing", [](CommandContext) {
    return base::Result<json::Value, std::string>(json::Value());
  });
  handler->register_command("echo", [](CommandContext context) {
    return base::Result<json::Value, std::string>(context.args_json());
  });
  connect();

  backend->post_message(view_id, "about:blank",
                        R"({"cmd":"nope","callback":1,"error":2,"inner":{}})");
  EXPECT_TRUE(scripts().empty());  // never handled inside the host's callback
  post(R"(["nope",1,2,{}])", 2);
  post(R"({"cmd":"nothing","callback":1,"error":2,"inner":{}})", 3);
  post(R"({"cmd":"echo","callback":3,"error":4,"inner":{"b":[1],"a":"x"},"extra":0})", 4);
  EXPECT_EQ(scripts(),
            (std::vector<std::string>{
                R"(window.__QELT_INTERNALS__.invoke[2](new Error("Command not found: nope")))",
                R"(window.__QELT_INTERNALS__.invoke[2](new Error("Command not found: nope")))",
                "window.__QELT_INTERNALS__.invoke[1](null)",
                R"(window.__QELT_INTERNALS__.invoke[3]({"a":"x","b":[1]}))",
            }));
}

TEST_F(CommandHandlerTest, AMessageThatCannotBeReadIsRefusedToItsErrorIdWhenThatIsReadable) {
  connect();
  std::vector<std::string> sent = post(R"({"cmd":"a","callback":1,"error":2,"inner":null})");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0],
      R"(window.__QELT_INTERNALS__.invoke[2](new Error("Invalid command message: invalid type: unit value, expected a map")))");
  // Without a readable error id there is nobody to answer.
  EXPECT_EQ(post(R"({"cmd":"a","callback":1,"inner":{}})").size(), 1u);
  EXPECT_EQ(post("not json").size(), 1u);
}

TEST_F(CommandHandlerTest, WithoutALiveWebViewNothingRunsAndNothingIsAnswered) {
  int runs = 0;
  handler->register_command("count", [&](CommandContext) {
    ++runs;
    return base::Result<int, std::string>(runs);
  });
  make_webview([&](sylk::WebViewBuilder& builder) {
    builder.set_page_message_handler(page_message_hook(handler));
  });
  // No web view set yet.
  EXPECT_TRUE(post(R"({"cmd":"count","callback":1,"error":2,"inner":{}})", 0).empty());
  EXPECT_TRUE(post(R"({"cmd":"nope","callback":1,"error":2,"inner":{}})", 0).empty());
  EXPECT_EQ(runs, 0);

  // A web view that is gone: the message is read, the command not run.
  handler->set_webview(webview->dispatch());
  async::Future<base::Unit> task = QeltCommandHandler::handle_ipc_message(
      handler, R"({"cmd":"count","callback":1,"error":2,"inner":{}})");
  webview.reset();
  EXPECT_TRUE(async::block_on(std::move(task)) == base::Unit{});
  EXPECT_EQ(runs, 0);
}

TEST_F(CommandHandlerTest, SlowCommandsAnswerAsTheyFinishAndReplacingOneSparesARunningCall) {
  std::vector<async::oneshot::Sender<std::string>> waiting;
  handler->register_async("slow", [&](CommandContext) {
    auto [sender, receiver] = async::oneshot::channel<std::string>();
    waiting.push_back(std::move(sender));
    return async::map(
        async::Future<async::oneshot::Receiver<std::string>::Output>(std::move(receiver)),
        [](auto received) -> base::Result<std::string, std::string> {
          if (!received.ok()) return base::err(std::string("cancelled"));
          return std::move(received).value();
        });
  });
  connect();
  backend->post_message(view_id, "about:blank",
                        R"({"cmd":"slow","callback":1,"error":2,"inner":{}})");
  backend->post_message(view_id, "about:blank",
                        R"({"cmd":"slow","callback":3,"error":4,"inner":{}})");
  ASSERT_TRUE(turn_until([&] { return waiting.size() == 2; }));

  handler->register_command("slow", [](CommandContext) {
    return base::Result<std::string, std::string>(std::string("replacement"));
  });
  waiting[1].send("second");
  ASSERT_TRUE(turn_until([&] { return scripts().size() == 1; }));
  waiting[0].send("first");
  std::vector<std::string> sent = post(R"({"cmd":"slow","callback":5,"error":6,"inner":{}})", 3);
  EXPECT_EQ(sent,
            (std::vector<std::string>{R"(window.__QELT_INTERNALS__.invoke[3]("second"))",
                                      R"(window.__QELT_INTERNALS__.invoke[1]("first"))",
                                      R"(window.__QELT_INTERNALS__.invoke[5]("replacement"))"}));
}

// After a reload the page's ids start again at 0: a reply for a call of the old document would
// settle whatever the new one registered under that id.
TEST_F(CommandHandlerTest, RepliesReachOnlyTheDocumentThatSentTheCall) {
  std::vector<async::oneshot::Sender<std::string>> waiting;
  std::vector<Channel> opened;
  handler->register_async("slow", [&](CommandContext context) {
    opened.push_back(context.channel("events").value());
    auto [sender, receiver] = async::oneshot::channel<std::string>();
    waiting.push_back(std::move(sender));
    return async::map(
        async::Future<async::oneshot::Receiver<std::string>::Output>(std::move(receiver)),
        [](auto received) -> base::Result<std::string, std::string> {
          return std::move(received).value();
        });
  });
  handler->register_command("now", [](CommandContext) {
    return base::Result<std::string, std::string>(std::string("now"));
  });
  connect();
  const std::string slow =
      R"({"cmd":"slow","callback":1,"error":2,"inner":{"events":"__CHANNEL__:0"}})";

  // Answered in the same document: evaluated.
  backend->post_message(view_id, "about:blank", slow);
  ASSERT_TRUE(turn_until([&] { return waiting.size() == 1; }));
  waiting[0].send("same");
  ASSERT_TRUE(turn_until([&] { return scripts().size() == 1; }));

  // Answered after a new document committed: dropped, and so is the old call's channel.
  backend->post_message(view_id, "about:blank", slow);
  ASSERT_TRUE(turn_until([&] { return waiting.size() == 2; }));
  backend->commit(view_id, "about:blank");
  zorv_log::LogCapture log;
  waiting[1].send("stale");
  // A message that arrived before the commit but runs after it is the old document's too.
  backend->post_message(view_id, "about:blank",
                        R"({"cmd":"now","callback":1,"error":2,"inner":{}})");
  backend->commit(view_id, "about:blank");
  EXPECT_EQ(opened[1].send(json::Value(1)).error().kind(), ChannelError::Kind::ChannelClosed);

  // The newest document's call with the same id is answered.
  std::vector<std::string> sent = post(R"({"cmd":"now","callback":1,"error":2,"inner":{}})", 2);
  EXPECT_EQ(sent, (std::vector<std::string>{R"(window.__QELT_INTERNALS__.invoke[1]("same"))",
                                            R"(window.__QELT_INTERNALS__.invoke[1]("now"))"}));
  size_t dropped = 0;
  for (const zorv_log::CapturedRecord& record : log.take()) {
    if (record.level != zorv_log::Level::Debug || record.target != "qelt::webview") continue;
    ++dropped;
    EXPECT_EQ(record.message.find("invoke"), std::string::npos);  // no script text
  }
  EXPECT_EQ(dropped, 2u);
}

TEST_F(CommandHandlerTest, MessagesFromAForeignPageNeverReachACommand) {
  int runs = 0;
  handler->register_command("count", [&](CommandContext) {
    ++runs;
    return base::Result<int, std::string>(runs);
  });
  connect();
  zorv_log::LogCapture log;
  backend->post_message(view_id, "https://example.com/",
                        R"({"cmd":"count","callback":1,"error":2,"inner":{}})");
  for (int i = 0; i < 3; ++i) turn();
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(scripts().empty());
  EXPECT_EQ(log.take().size(), 1u);
}

TEST_F(CommandHandlerTest, ArgumentsAndChannelsAreReadWithTheirErrorTexts) {
  connect();
  CommandContext context("configure",
                         json::Value(json::Object{{"rate", 48000},
                                                  {"label", nullptr},
                                                  {"events", "__CHANNEL__:12"},
                                                  {"bad", "__CHANNEL__:x"},
                                                  {"prefix", "__CHANNEL__:"},
                                                  {"number", 5}}),
                         webview->dispatch());
  EXPECT_EQ(context.arg<uint32_t>("rate").value(), 48000u);
  EXPECT_EQ(context.arg<std::optional<std::string>>("label").value(), std::nullopt);
  EXPECT_EQ(context.arg<uint32_t>("missing").error(),
            json::Value("Missing argument 'missing' for command 'configure'"));
  EXPECT_EQ(
      context.arg<std::string>("label").error(),
      json::Value("Failed to deserialize label: invalid type: unit value, expected a string"));

  auto channel = context.channel("events");
  ASSERT_TRUE(channel.ok());
  EXPECT_EQ(channel->id(), 12u);
  ASSERT_TRUE(channel->send(json::Value("hi")).ok());
  EXPECT_EQ(scripts().back(),
            R"(window.__QELT_INTERNALS__.runCallback(12, {"message":"hi","index":0}))");
  EXPECT_EQ(context.channel("bad").error(),
            json::Value("Failed to deserialize bad: Invalid channel ID format: __CHANNEL__:x"));
  EXPECT_EQ(context.channel("prefix").error(),
            json::Value("Failed to deserialize prefix: Invalid channel ID format: __CHANNEL__:"));
  EXPECT_EQ(
      context.channel("number").error(),
      json::Value("Failed to deserialize number: invalid type: integer `5`, expected a string"));
  EXPECT_EQ(context.channel("none").error(),
            json::Value("Missing argument 'none' for command 'configure'"));
}

}  // namespace
}  // namespace qelt
