#include "gui/editor.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "gui/records.h"
#include "quorvane_plugin_diagnostics/product_config.h"
#include "scripted_edit_control.h"
#include "zorv_log/log_capture.h"

namespace brimlet_plugin::gui {
namespace {

namespace cap = zorv_clap_adapter;
namespace rq = brimlet_core_device::requests;
using testing::reply;
using testing::ScriptedEditControl;

// What reached the device and the wrapped GUI, in one order.
using Trace = std::vector<std::string>;

// The controller's stand-in: records its main-thread calls and answers with `answer`.
class RecordingGui final : public cap::PluginGuiExtension,
                           public cap::PluginGuiQueryExtension,
                           public cap::PluginGuiApiSupportExtension,
                           public cap::PluginGuiMainThreadExtension,
                           public std::enable_shared_from_this<RecordingGui> {
 public:
  explicit RecordingGui(Trace& trace) : trace_(trace) {}
  cap::PluginStatus answer = base::Unit{};

  std::shared_ptr<cap::PluginGuiApiSupportExtension> api_support() override {
    return shared_from_this();
  }
  std::shared_ptr<cap::PluginGuiQueryExtension> query() override { return shared_from_this(); }
  std::shared_ptr<cap::PluginGuiMainThreadExtension> main_thread() override {
    return shared_from_this();
  }
  std::optional<std::pair<cap::GuiApi, bool>> preferred_api() const override {
    return std::pair{cap::GuiApi::X11, false};
  }
  cap::PluginResult<cap::GuiSize> get_size() const override { return cap::GuiSize{1151, 658}; }
  bool can_resize() const override { return true; }
  std::optional<cap::GuiResizeHints> resize_hints() const override { return std::nullopt; }
  cap::PluginResult<cap::GuiSize> adjust_size(cap::GuiSize size) const override { return size; }
  bool is_api_supported(cap::GuiApi, bool) const override { return true; }

  cap::PluginStatus create(cap::GuiApi, bool) override { return record("create"); }
  void destroy() override { (void)record("destroy"); }
  cap::PluginStatus set_scale(double) override { return record("set_scale"); }
  cap::PluginStatus set_size(cap::GuiSize) override { return record("set_size"); }
  cap::PluginStatus set_parent(cap::HostWindow) override { return record("set_parent"); }
  cap::PluginStatus show() override { return record("show"); }
  cap::PluginStatus hide() override { return record("hide"); }

 private:
  cap::PluginStatus record(const char* call) {
    trace_.push_back(std::string("gui.") + call);
    return answer;
  }
  Trace& trace_;
};

// The page's side: every event the editor sends, as JSON text, into the trace.
class RecordingSink final : public core_device_interface::DeviceNotificationSink {
 public:
  explicit RecordingSink(Trace& trace) : trace_(trace) {}
  void send(core_device_interface::DeviceNotification notification) override {
    const auto& event = std::get<core_device_interface::CustomEvent>(notification);
    trace_.push_back(write_record(std::any_cast<json::Value>(*event.payload)));
  }

 private:
  Trace& trace_;
};

zorv_host_context::HostContext host_context() {
  return zorv_host_context::HostContext({}, zorv_host_context::PluginFormat::Clap, {});
}

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    edit->answer = [this](const testing::cdi::DeviceRequest& request) -> testing::Response {
      if (request.request_id == rq::SetMonitorMode::kName) {
        trace.push_back("monitor " + std::any_cast<rq::SetMonitorMode::Payload>(request.payload).mode);
        if (refuse_monitor) {
          return base::err(testing::PelvarError(testing::StatusCode::InvalidArgument, "no"));
        }
        return reply<rq::SetMonitorMode>({"off", false});
      }
      const bool visible =
          std::any_cast<rq::SetTelemetryVisible::Payload>(request.payload).visible;
      trace.push_back(visible ? "telemetry on" : "telemetry off");
      return reply<rq::SetTelemetryVisible>({});
    };
  }

  Trace take() { return std::exchange(trace, {}); }

  Trace trace;
  bool refuse_monitor = false;
  quorvane_plugin_diagnostics::PluginDiagnostics diagnostics{
      quorvane_plugin_diagnostics::brimlet_diagnostics_config()};
  std::shared_ptr<RecordingGui> inner = std::make_shared<RecordingGui>(trace);
  std::shared_ptr<ScriptedEditControl> edit = std::make_shared<ScriptedEditControl>();
  std::shared_ptr<NoticeCounter> counter = std::make_shared<NoticeCounter>(0);
  std::shared_ptr<BrimletEditorGui> editor = std::make_shared<BrimletEditorGui>(
      std::make_shared<quorvane_plugin_diagnostics::DiagnosedGui>(
          quorvane_plugin_diagnostics::DiagnosticsInstance{.host_context = host_context()}, inner,
          std::make_shared<zorv_core_device::CoreDeviceGuiNotificationHub>(), diagnostics),
      edit, std::make_shared<RecordingSink>(trace), counter);
};

TEST_F(EditorTest, ShowHideShowAreNumberedOneTwoThree) {
  EXPECT_TRUE(editor->show().ok());
  EXPECT_TRUE(editor->hide().ok());
  EXPECT_TRUE(editor->show().ok());
  EXPECT_EQ(take(), (Trace{"gui.show", R"({"sequence":1,"type":"brimlet.editor_shown.v1"})",
                           "monitor off", "gui.hide",
                           R"({"sequence":2,"type":"brimlet.editor_hidden.v1"})", "gui.show",
                           R"({"sequence":3,"type":"brimlet.editor_shown.v1"})"}));
}

TEST_F(EditorTest, FailuresAreReturnedWithoutEventsAndTheMonitorIsReleasedAnyway) {
  zorv_log::LogCapture capture;
  inner->answer = base::err(cap::PluginError::message("failed to show webview"));
  refuse_monitor = true;
  auto shown = editor->show();
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().display(), "failed to show webview");
  auto hidden = editor->hide();
  ASSERT_FALSE(hidden.ok());
  EXPECT_EQ(take(), (Trace{"gui.show", "monitor off", "gui.hide"}));
  EXPECT_EQ(counter->load(), 0u);
  EXPECT_EQ(capture.count("failed to release Brimlet monitor: [INVALID_ARGUMENT] no"), 1u);
  // The next event takes the first number.
  inner->answer = base::Unit{};
  EXPECT_TRUE(editor->show().ok());
  EXPECT_EQ(take().back(), R"({"sequence":1,"type":"brimlet.editor_shown.v1"})");
}

TEST_F(EditorTest, DestroyStopsTelemetryThenReleasesTheMonitorThenDestroys) {
  editor->destroy();
  EXPECT_EQ(take(), (Trace{"telemetry off", "monitor off", "gui.destroy"}));
  EXPECT_EQ(counter->load(), 0u);
}

TEST_F(EditorTest, IsTheInstancesOneGuiObjectAndForwardsTheRest) {
  EXPECT_EQ(editor->api_support().get(),
            static_cast<cap::PluginGuiApiSupportExtension*>(editor.get()));
  EXPECT_EQ(editor->query().get(), static_cast<cap::PluginGuiQueryExtension*>(editor.get()));
  EXPECT_EQ(editor->main_thread().get(),
            static_cast<cap::PluginGuiMainThreadExtension*>(editor.get()));
  EXPECT_TRUE(editor->create(cap::GuiApi::X11, false).ok());
  EXPECT_TRUE(editor->set_scale(2.0).ok());
  EXPECT_TRUE(editor->set_size({800, 600}).ok());
  EXPECT_TRUE(editor->set_parent(cap::X11Window{42}).ok());
  EXPECT_EQ(editor->get_size().value().width, 1151u);
  EXPECT_EQ(take(), (Trace{"gui.create", "gui.set_scale", "gui.set_size", "gui.set_parent"}));
}

}  // namespace
}  // namespace brimlet_plugin::gui
