#include "zorv_core_device/gui_notification_hub.h"
#include "zorv_core_device/gui_main_thread_violation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "instance_fixture.h"
#include "json/write.h"
#include "zorv_log/log_capture.h"

namespace zorv_core_device {
namespace {

namespace cdi = core_device_interface;

// One connection's subscription end, recording what it is sent as compact JSON text.
class TestSender final : public NotificationSender {
 public:
  explicit TestSender(const void* connection) : connection_(connection) {}

  std::vector<std::string> sent;
  bool connected = true;
  bool fail = false;
  bool throw_on_send = false;

  bool is_connected() const override { return connected; }
  base::Status<json::Value> send(const json::Value& message) override {
    if (throw_on_send) throw std::runtime_error("page channel broke");
    if (fail) return base::err(json::Value("GUI disconnected"));
    sent.push_back(json::write_compact(message));
    return base::Unit{};
  }
  const void* connection() const override { return connection_; }

 private:
  const void* connection_;
};

int page, browser;  // connection identities

std::shared_ptr<TestSender> sender(const void* connection = &page) {
  return std::make_shared<TestSender>(connection);
}

std::shared_ptr<const std::any> json_payload(json::Value value) {
  return std::make_shared<const std::any>(std::move(value));
}

TEST(GuiNotificationHub, ValueChangesReachThePageAsSortedJson) {
  testing::TestHost host;
  CoreDevicePluginRuntime runtime(host.plugin_host());
  auto page_sender = sender();
  ASSERT_TRUE(runtime.gui_hub->subscribe_device_events(page_sender).ok());

  runtime.notification_sink->send(cdi::ParamValueChanged{"", {}, 1.5, 3, false});
  runtime.notification_sink->send(cdi::ParamValueChanged{"", {}, std::nan(""), 4, true});
  runtime.gui_hub->notify_param_values({});  // an empty list sends nothing

  EXPECT_EQ(
      page_sender->sent,
      (std::vector<std::string>{
          R"({"payload":{"type":"param-values","values":[{"param_id":3,"value":1.5}]},"type":"parameter"})",
          R"({"payload":{"type":"param-values","values":[{"param_id":4,"value":null}]},"type":"parameter"})"}));
  EXPECT_EQ(host.params->flushes, 1);  // the host hears only the change meant for it
}

TEST(GuiNotificationHub, GesturesAreTrackedUntilTaken) {
  testing::TestHost host;
  CoreDevicePluginRuntime runtime(host.plugin_host());
  runtime.notification_sink->send(cdi::ParamGestureBegin{1});
  runtime.notification_sink->send(cdi::ParamGestureBegin{2});
  runtime.notification_sink->send(cdi::ParamGestureEnd{1});
  runtime.notification_sink->send(cdi::ParamGestureEnd{9});
  EXPECT_EQ(runtime.gui_hub->take_open_param_gestures(), (std::set<uint32_t>{2}));
  EXPECT_TRUE(runtime.gui_hub->take_open_param_gestures().empty());
}

TEST(GuiNotificationHub, LatestCustomEventIsReplayedOnceToEachNewSubscription) {
  CoreDeviceGuiNotificationHub hub;
  json::Object event;
  event.push_back("kind", "preset-applied");
  hub.notify_custom_event(json_payload(event));                   // nobody listens: stored only
  hub.notify_custom_event(std::make_shared<const std::any>(42));  // not a GUI event: ignored

  auto first = sender();
  ASSERT_TRUE(hub.subscribe_device_events(first).ok());
  const std::string message = R"({"payload":{"kind":"preset-applied"},"type":"custom"})";
  EXPECT_EQ(first->sent, std::vector<std::string>{message});

  // The same connection subscribing again replaces its earlier subscription.
  auto again = sender();
  ASSERT_TRUE(hub.subscribe_device_events(again).ok());
  auto other = sender(&browser);
  other->connected = false;  // gone before the event: skipped
  ASSERT_TRUE(hub.subscribe_device_events(other).ok());
  hub.notify_param_values({CoreDeviceGuiNotificationHub::param_value_to_json(0, 0.25)});
  EXPECT_EQ(first->sent.size(), 1u);
  EXPECT_EQ(again->sent.size(), 2u);
  EXPECT_TRUE(other->sent.size() == 1u);  // only the replay made while subscribing
}

TEST(GuiNotificationHub, ProductEncoderDecidesWhatIsAGuiEvent) {
  CoreDeviceGuiNotificationHub hub;
  hub.set_custom_event_encoder(
      [](const std::shared_ptr<const std::any>& payload) -> std::optional<json::Value> {
        if (const int* n = std::any_cast<int>(payload.get())) return json::Value(*n * 2);
        return std::nullopt;
      });
  auto page_sender = sender();
  ASSERT_TRUE(hub.subscribe_device_events(page_sender).ok());
  hub.notify_custom_event(std::make_shared<const std::any>(21));
  EXPECT_EQ(page_sender->sent, std::vector<std::string>{R"({"payload":42,"type":"custom"})"});
}

TEST(GuiNotificationHub, BackendErrorsAreReportedOnceAndQueuedForTheFirstSubscriber) {
  CoreDeviceGuiNotificationHub hub;
  auto gone = sender(&browser);
  ASSERT_TRUE(hub.subscribe_backend_errors(gone).ok());
  gone->connected = false;  // a subscriber that is no longer connected does not count

  hub.report_backend_error("gui.param_snapshot_failed", "[INTERNAL] a");
  hub.report_backend_error("gui.param_snapshot_failed", "[INTERNAL] a");  // reported already
  hub.report_backend_error("gui.param_snapshot_failed", "[INTERNAL] b");
  hub.report_backend_error("gui.webview_create_failed",
                           "Failed to create Brimlet WebView session: x");

  auto first = sender();
  ASSERT_TRUE(hub.subscribe_backend_errors(first).ok());
  EXPECT_EQ(
      first->sent,
      (std::vector<std::string>{
          R"({"code":"gui.param_snapshot_failed","message":"[INTERNAL] a","type":"pelvar.backend_error.v1"})",
          R"({"code":"gui.param_snapshot_failed","message":"[INTERNAL] b","type":"pelvar.backend_error.v1"})",
          R"({"code":"gui.webview_create_failed","message":"Failed to create Brimlet WebView session: x","type":"pelvar.backend_error.v1"})"}));

  auto later = sender(&browser);
  ASSERT_TRUE(hub.subscribe_backend_errors(later).ok());
  EXPECT_TRUE(later->sent.empty());
  hub.report_backend_error("clap.main_thread_violation", "m");
  EXPECT_EQ(first->sent.size(), 4u);
  EXPECT_EQ(later->sent.size(), 1u);
}

TEST(GuiNotificationHub, FailedDeliveriesAreLoggedOrAnswered) {
  zorv_log::LogCapture capture;
  CoreDeviceGuiNotificationHub hub;
  hub.notify_custom_event(json_payload(json::Value(1)));
  auto failing = sender();
  failing->fail = true;
  const auto replay = hub.subscribe_device_events(failing);
  ASSERT_FALSE(replay.ok());
  EXPECT_EQ(json::write_compact(replay.error()),
            R"("failed to send latest custom event: \"GUI disconnected\"")");

  auto working = sender(&browser);
  ASSERT_TRUE(hub.subscribe_device_events(working).ok());  // the failing one stays subscribed
  hub.notify_param_values({CoreDeviceGuiNotificationHub::param_value_to_json(0, 1.0)});
  EXPECT_EQ(working->sent.size(), 2u);
  EXPECT_TRUE(capture.contains(R"(failed to send parameter update to GUI: "GUI disconnected")"));

  hub.report_backend_error("c", "m");  // queued: nobody subscribed to errors
  auto error_page = sender();
  error_page->fail = true;
  const auto pending = hub.subscribe_backend_errors(error_page);
  ASSERT_FALSE(pending.ok());
  EXPECT_EQ(json::write_compact(pending.error()),
            R"("failed to send backend error: \"GUI disconnected\"")");
}

TEST(GuiNotificationHub, PoisonedMemberIsSkippedWithItsErrorLine) {
  zorv_log::LogCapture capture;
  testing::TestHost host;
  CoreDevicePluginRuntime runtime(host.plugin_host());
  CoreDeviceGuiNotificationHub& hub = *runtime.gui_hub;
  auto broken = sender();
  ASSERT_TRUE(hub.subscribe_device_events(broken).ok());
  broken->throw_on_send = true;
  // A failure while the subscriber list is held poisons that list for good.
  EXPECT_THROW(hub.notify_param_values({CoreDeviceGuiNotificationHub::param_value_to_json(0, 1.0)}),
               std::runtime_error);

  runtime.notification_sink->send(cdi::ParamValueChanged{"", {}, 0.5, 0, true});
  hub.notify_custom_event(json_payload(json::Value("x")));
  EXPECT_EQ(json::write_compact(hub.subscribe_device_events(sender(&browser)).error()),
            R"("failed to lock device event GUI channel")");
  hub.clear_subscribers();

  const auto records = capture.take();
  std::vector<std::string> errors;
  for (const auto& r : records) {
    EXPECT_EQ(r.target, "zorv_core_device::gui_notification_hub");
    if (r.level == zorv_log::Level::Error) errors.push_back(r.message);
  }
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "failed to lock device event GUI channel while notifying parameter event",
                        "failed to lock device event GUI channel while notifying custom event",
                        "failed to lock device event GUI channel",
                        "failed to lock device event GUI channel while clearing"}));
  // The host side never depends on the GUI side; other members still work.
  EXPECT_EQ(host.params->flushes, 1);
  auto errors_page = sender(&browser);
  EXPECT_TRUE(hub.subscribe_backend_errors(errors_page).ok());
  runtime.notification_sink->send(cdi::ParamGestureBegin{5});
  EXPECT_EQ(hub.take_open_param_gestures(), (std::set<uint32_t>{5}));
}

// Answers a violation for every API but "gui.get_size", recording what it was asked.
class TestViolationReporter final : public MainThreadViolationReporter {
 public:
  std::vector<std::string> asked;
  std::optional<std::string> report_main_thread_violation(
      std::string_view api, const zorv_clap_adapter::HostContext& host_context) override {
    asked.emplace_back(std::string(api) + "@" + host_context.host().name);
    if (api == "gui.get_size") return std::nullopt;
    return "Host is misbehaving: " + std::string(api);
  }
};

TEST(GuiNotificationHub, MainThreadViolationsBecomeBackendErrorsOnce) {
  CoreDeviceGuiNotificationHub hub;
  TestViolationReporter diagnostics;
  zorv_host_context::DetectedHost detected;
  detected.name = "Test Host";
  const zorv_clap_adapter::HostContext context(detected, zorv_clap_adapter::PluginFormat::Clap, {});

  for (std::string_view api : {"gui.show", "gui.get_size", "gui.show", "gui.hide"})
    report_gui_main_thread_violation(diagnostics, context, hub, api);

  EXPECT_EQ(diagnostics.asked,
            (std::vector<std::string>{"gui.show@Test Host", "gui.get_size@Test Host",
                                      "gui.show@Test Host", "gui.hide@Test Host"}));
  auto page_sender = sender();
  ASSERT_TRUE(hub.subscribe_backend_errors(page_sender).ok());
  EXPECT_EQ(
      page_sender->sent,
      (std::vector<std::string>{
          R"({"code":"clap.main_thread_violation","message":"Host is misbehaving: gui.show","type":"pelvar.backend_error.v1"})",
          R"({"code":"clap.main_thread_violation","message":"Host is misbehaving: gui.hide","type":"pelvar.backend_error.v1"})"}));
}

}  // namespace
}  // namespace zorv_core_device
