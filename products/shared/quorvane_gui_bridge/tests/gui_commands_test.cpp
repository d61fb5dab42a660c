#include "quorvane_gui_bridge/gui_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "async/local_executor.h"
#include "async/oneshot.h"
#include "json/write.h"
#include "quorvane_gui_bridge/browser_push.h"
#include "webview_fixture.h"

namespace quorvane_gui_bridge {
namespace {

std::string text(const json::Value& value) { return json::write_compact(value); }

// A command set whose web-view table serves a web view over the recording backend.
class GuiCommandsTest : public qelt::testing::WebViewFixture {
 protected:
  std::shared_ptr<GuiCommands> commands = GuiCommands::create();

  void connect() {
    make_webview([&](sylk::WebViewBuilder& builder) {
      builder.set_page_message_handler(qelt::page_message_hook(commands->qelt()));
    });
    commands->qelt()->set_webview(webview->dispatch());
  }
  // The page calls `command` with `args`; gives the script that answered it.
  std::string page_call(std::string_view command, std::string_view args) {
    const size_t before = scripts().size();
    backend->post_message(
        view_id, "about:blank",
        fmt::format(R"({{"cmd":"{}","callback":1,"error":2,"inner":{}}})", command, args));
    EXPECT_TRUE(turn_until([&] { return scripts().size() > before; }));
    return scripts().back();
  }
  // A browser calls `command`; gives {"result":…} or {"error":…}, or "unavailable".
  std::string browser_call(std::string_view command, json::Value args,
                           std::optional<NotificationSender> sender = {}) {
    std::optional<BrowserCommand> found = commands->browser_command(command);
    if (!found) return "unavailable";
    qelt::CommandOutcome outcome = async::block_on(found->call(std::move(args), std::move(sender)));
    json::Object reply;
    if (outcome.ok()) {
      reply.push_back("result", outcome.value());
    } else {
      reply.push_back("error", outcome.error());
    }
    return text(reply);
  }
};

json::Value object(std::string_view key, json::Value value) {
  json::Object o;
  o.push_back(std::string(key), std::move(value));
  return o;
}

TEST_F(GuiCommandsTest, RegisteredCommandsAnswerInBothTablesAndWebViewOnlyOnesOnlyThere) {
  commands->register_command("greet",
                             [](json::Value args) -> base::Result<json::Value, std::string> {
                               const json::Value* name = args.find("name");
                               if (name == nullptr)
                                 return base::err(std::string("Missing argument 'name'"));
                               return object("hello", *name);
                             });
  commands->register_async("later", [](json::Value args) {
    return async::ready(base::Result<json::Value, json::Value>(std::move(args)));
  });
  commands->qelt()->register_command("focus_only_here", [](qelt::CommandContext) {
    return base::Result<bool, std::string>(true);
  });
  connect();

  EXPECT_EQ(page_call("greet", R"({"name":"a"})"),
            R"(window.__QELT_INTERNALS__.invoke[1]({"hello":"a"}))");
  EXPECT_EQ(page_call("greet", "{}"),
            R"(window.__QELT_INTERNALS__.invoke[2](new Error("Missing argument 'name'")))");
  EXPECT_EQ(browser_call("greet", object("name", "b")), R"({"result":{"hello":"b"}})");
  EXPECT_EQ(browser_call("greet", json::Value()), R"({"error":"Missing argument 'name'"})");
  EXPECT_EQ(page_call("later", R"({"x":[1]})"),
            R"(window.__QELT_INTERNALS__.invoke[1]({"x":[1]}))");
  EXPECT_EQ(browser_call("later", json::Value()), R"({"result":null})");
  EXPECT_EQ(commands->browser_command("greet")->kind, BrowserCommandKind::Plain);

  EXPECT_EQ(page_call("focus_only_here", "{}"), "window.__QELT_INTERNALS__.invoke[1](true)");
  EXPECT_EQ(browser_call("focus_only_here", json::Value()), "unavailable");

  // A second registration replaces the first in both tables.
  commands->register_command("greet", [](json::Value) {
    return base::Result<std::string, std::string>(std::string("second"));
  });
  EXPECT_EQ(page_call("greet", "{}"), R"(window.__QELT_INTERNALS__.invoke[1]("second"))");
  EXPECT_EQ(browser_call("greet", json::Value()), R"({"result":"second"})");

  // The bridge reads the live table through its source.
  BrowserCommandSource source(commands);
  commands->register_command("added_later", [](json::Value) { return base::Result<int, int>(1); });
  EXPECT_TRUE(source.commands()->browser_command("added_later"));
}

TEST_F(GuiCommandsTest, SubscriptionsPushToTheCallersConnectionWhileItLives) {
  std::vector<NotificationSender> subscribers;
  commands->register_subscription("subscribe", [&](json::Value, NotificationSender sender) {
    subscribers.push_back(std::move(sender));
    return base::Result<json::Value, json::Value>(object("ok", true));
  });
  connect();

  // The page names its channel; without one the handler is never reached.
  EXPECT_EQ(
      page_call("subscribe", "{}"),
      R"(window.__QELT_INTERNALS__.invoke[2](new Error("Missing argument 'channel' for command 'subscribe'")))");
  EXPECT_EQ(
      page_call("subscribe", R"({"channel":"nope"})"),
      R"(window.__QELT_INTERNALS__.invoke[2](new Error("Failed to deserialize channel: Invalid channel ID format: nope")))");
  EXPECT_TRUE(subscribers.empty());
  EXPECT_EQ(page_call("subscribe", R"({"channel":"__CHANNEL__:9"})"),
            R"(window.__QELT_INTERNALS__.invoke[1]({"ok":true}))");
  ASSERT_EQ(subscribers.size(), 1u);
  ASSERT_TRUE(subscribers[0].send(object("type", "custom")).ok());
  EXPECT_EQ(scripts().back(),
            R"(window.__QELT_INTERNALS__.runCallback(9, {"message":{"type":"custom"},"index":0}))");

  // In a browser the bridge hands the sender in.
  auto browser = std::make_shared<const LivenessToken>();
  auto [queue, outgoing] = outgoing_queue({.queued_bytes = 1 << 30, .message_bytes = 1 << 20});
  EXPECT_EQ(commands->browser_command("subscribe")->kind, BrowserCommandKind::Subscription);
  EXPECT_EQ(
      browser_call("subscribe", json::Value(), browser_notification_sender(browser, 4, queue)),
      R"({"result":{"ok":true}})");
  ASSERT_EQ(subscribers.size(), 2u);
  EXPECT_FALSE(subscribers[0] == subscribers[1]);
  EXPECT_EQ(browser_call("subscribe", json::Value()),
            R"({"error":"Subscription command called without a sender"})");

  // A page whose web view has gone answers with the channel's error text.
  webview.reset();
  auto closed = subscribers[0].send(json::Value(1));
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(text(closed.error()), R"("WebView is closed")");

  // Dropping the set disconnects its page's subscribers, not the browser's.
  commands.reset();
  EXPECT_FALSE(subscribers[0].is_connected());
  EXPECT_EQ(text(subscribers[0].send(json::Value(2)).error()), R"("GUI disconnected")");
  EXPECT_TRUE(subscribers[1].is_connected());
}

TEST_F(GuiCommandsTest, DroppingTheSetCancelsTheTasksHeldInItsSlots) {
  auto local = run_loop::RunLoop::current_local();
  ASSERT_TRUE(local.ok());
  auto owned = std::make_shared<int>(0);
  std::shared_ptr<SubscriptionSlot> slot = commands->subscription_task();
  EXPECT_FALSE(slot->task);
  slot->task = local->spawn(async::Future<base::Unit>(
      [owned](async::Context&) -> async::Poll<base::Unit> { return async::kPending; }));
  run_loop::TaskHandle task = slot->task;
  commands->subscription_task();  // an empty slot is left alone

  commands.reset();
  EXPECT_FALSE(slot->task);
  EXPECT_TRUE(task->is_aborted());
  EXPECT_EQ(owned.use_count(), 1);  // the task's work was dropped
}

}  // namespace
}  // namespace quorvane_gui_bridge
