// A device editor over the recording web-view backend: the page subscribes through the
// framework's commands and receives snapshots while the editor is shown; closing the editor
// ends what the page left open.
#include "zorv_core_device/qelt_gui_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "device_page_fixture.h"
#include "json/write.h"
#include "recording_subscriber.h"
#include "zorv_core_device/managed_gui_commands.h"
#include "zorv_qelt_gui/tests/fake_host_gui.h"

namespace zorv_core_device {
namespace {

using namespace std::chrono_literals;

class QeltGuiRuntimeTest : public testing::DevicePageFixture {
 protected:
  void SetUp() override {
    DevicePageFixture::SetUp();
    model->params = {testing::numeric_param(3)};
    model->values = {{3, 1.2}, {5, 0.5}};
  }

  zorv_clap_adapter::PluginResult<std::unique_ptr<CoreDeviceQeltGuiRuntime>> create() {
    auto resize = zorv_qelt_gui::QeltGuiResizeHandle::create(
        800, 600, {400, 300, 1600, 1200}, std::make_shared<zorv_qelt_gui::testing::FakeHostGui>());
    auto commands = create_core_device_qelt_command_handler(ManagedGuiCommandsConfig{
        .host_context =
            zorv_clap_adapter::HostContext({}, zorv_clap_adapter::PluginFormat::Clap, {}),
        .descriptor = {.id = "com.quorvane.runtime-test", .name = "Runtime Test"},
        .command_handler = create_standard_core_device_command_handler(owner, view, edit),
        .resize_handle = std::move(resize).value(),
        .web_view_backend = backend,
        .log_target = "test::page",
        .notification_hub = hub,
    });
    return CoreDeviceQeltGuiRuntime::create(
        *run_loop::RunLoop::current_local(),
        CoreDeviceQeltGuiRuntimeConfig{
            .session = {.frontend = {zorv_qelt_gui::QeltWebFrontend::Html{"<p>device</p>"}},
                        .parent = *zorv_qelt_gui::ParentWindowHandle::try_from(
                            zorv_clap_adapter::X11Window{7}),
                        .plugin_id = "com.quorvane.runtime-test",
                        .width = 800,
                        .height = 600,
                        .backend = backend},
            .snapshot_interval = 16ms,
            .owner = owner,
            .realtime_view = view,
            .edit_control = edit,
            .hub = hub,
            .commands = commands,
            .product_name = "Runtime Test",
            .short_name = "Runtime"});
  }

  // The page of the session's web view subscribes to device events.
  void subscribe_page() {
    adopt_latest_view();
    subscribe("subscribe_device_events", 1, 4);
  }
  // The page subscribes with call ids `callback` and `callback` + 1 and channel `channel`.
  // (Snapshots may come in between, so the answer is looked for among all scripts.)
  void subscribe(std::string_view command, uint32_t callback, uint32_t channel) {
    backend->post_message(
        view_id, "about:blank",
        fmt::format(
            R"({{"cmd":"{}","callback":{},"error":{},"inner":{{"channel":"__CHANNEL__:{}"}}}})",
            command, callback, callback + 1, channel));
    const std::string answer =
        fmt::format(R"(window.__QELT_INTERNALS__.invoke[{}]({{"ok":true}}))", callback);
    ASSERT_TRUE(turn_until([&] {
      const auto s = scripts();
      return std::find(s.begin(), s.end(), answer) != s.end();
    }));
  }
  size_t snapshots() const {
    const auto s = scripts();
    return std::count_if(s.begin(), s.end(), [](const std::string& script) {
      return script.find(R"("param-values")") != std::string::npos;
    });
  }
  static void turn_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) turn();
  }

  std::shared_ptr<CoreDeviceGuiNotificationHub> hub =
      std::make_shared<CoreDeviceGuiNotificationHub>();
};

TEST_F(QeltGuiRuntimeTest, ThePageGetsClampedSnapshotsWhileShownAndNoneWhileHidden) {
  auto runtime = create();
  ASSERT_TRUE(runtime.ok()) << runtime.error().display();
  EXPECT_TRUE((*runtime)->snapshots_running());
  subscribe_page();

  ASSERT_TRUE(turn_until([&] { return snapshots() >= 3; }));
  const auto s = scripts();
  const auto first = std::find_if(s.begin(), s.end(), [](const std::string& script) {
    return script.find("param-values") != std::string::npos;
  });
  EXPECT_EQ(
      *first,
      R"(window.__QELT_INTERNALS__.runCallback(4, {"message":{"payload":{"type":"param-values",)"
      R"("values":[{"param_id":3,"value":1.0}]},"type":"parameter"},"index":0}))");

  ASSERT_TRUE((*runtime)->hide().ok());
  EXPECT_FALSE((*runtime)->snapshots_running());
  const size_t hidden_at = snapshots();
  turn_for(100ms);
  EXPECT_EQ(snapshots(), hidden_at);

  auto local = run_loop::RunLoop::current_local();
  ASSERT_TRUE((*runtime)->show(*local).ok());
  ASSERT_TRUE((*runtime)->show(*local).ok());
  EXPECT_TRUE((*runtime)->snapshots_running());
  EXPECT_TRUE(turn_until([&] { return snapshots() > hidden_at; }));
  EXPECT_TRUE((*runtime)->set_size(900, 700).ok());
  EXPECT_TRUE((*runtime)->set_scale(2.0).ok());
}

TEST_F(QeltGuiRuntimeTest, ClosingEndsEachGestureItLeftOpenOnceAndDropsTheSubscribers) {
  auto runtime = create();
  ASSERT_TRUE(runtime.ok()) << runtime.error().display();
  subscribe_page();
  hub->param_gesture_began(5);

  runtime->reset();
  EXPECT_EQ(model->edits, std::vector<std::string>{"end 5"});
  // The page's subscription went with the window; a later one gets each push once.
  testing::RecordingSubscriber later;
  ASSERT_TRUE(hub->subscribe_device_events(later.sender()).ok());
  hub->notify_param_values({CoreDeviceGuiNotificationHub::param_value_to_json(3, 0.5)});
  EXPECT_EQ(later.got->size(), 1u);

  // A second window closes with nothing left to end.
  auto second = create();
  ASSERT_TRUE(second.ok());
  second->reset();
  EXPECT_EQ(model->edits, std::vector<std::string>{"end 5"});
}

// A reloaded page numbers its channels afresh: the old page's subscriptions must not feed
// whatever the new page registers under their ids. What they would have carried waits for the
// new page's own subscription, as it does when no page is there.
TEST_F(QeltGuiRuntimeTest, AReloadedPageGetsNothingThroughTheOldPagesSubscriptions) {
  auto runtime = create();
  ASSERT_TRUE(runtime.ok()) << runtime.error().display();
  subscribe_page();
  subscribe("subscribe_backend_errors", 3, 5);
  ASSERT_TRUE(turn_until([&] { return snapshots() >= 1; }));

  backend->commit(view_id, "about:blank");
  const size_t before = scripts().size();
  hub->report_backend_error("gui.test", "while reloading");
  turn_for(100ms);  // snapshots keep being taken
  EXPECT_EQ(scripts().size(), before);

  testing::RecordingSubscriber next_page;
  ASSERT_TRUE(hub->subscribe_backend_errors(next_page.sender()).ok());
  EXPECT_EQ(next_page.got->size(), 1u);
}

TEST_F(QeltGuiRuntimeTest, AnEditorThatCannotOpenIsReportedToTheNextPage) {
  backend->fail_next("create_view", sylk::Error(sylk::Error::Kind::WindowHandle, "no window"));
  auto runtime = create();
  ASSERT_FALSE(runtime.ok());

  testing::RecordingSubscriber next_page;
  ASSERT_TRUE(hub->subscribe_backend_errors(next_page.sender()).ok());
  EXPECT_EQ(*next_page.got,
            std::vector<std::string>{
                fmt::format(R"({{"code":"gui.webview_create_failed","message":"Failed to create )"
                            R"(Runtime WebView session: {}","type":"pelvar.backend_error.v1"}})",
                            runtime.error().display())});
}

}  // namespace
}  // namespace zorv_core_device
