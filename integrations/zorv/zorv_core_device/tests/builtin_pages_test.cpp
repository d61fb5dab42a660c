// The built-in editors over the recording web-view backend: the static page has no commands;
// the inspector page gets the framework's commands without subscriptions, "get_build_info",
// and the standard handler that refuses every other device command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "async/local_executor.h"
#include "device_page_fixture.h"
#include "json/parse.h"
#include "json/write.h"
#include "zorv_core_device/inspector_gui.h"
#include "zorv_core_device/static_html_gui.h"
#include "zorv_log/log_capture.h"
#include "zorv_qelt_gui/tests/fake_host_gui.h"

namespace zorv_core_device {
namespace {

class BuiltinPagesTest : public testing::DevicePageFixture {
 protected:
  void SetUp() override {
    DevicePageFixture::SetUp();
    model->values = {{3, 0.5}};
  }

  zorv_clap_adapter::PluginResult<std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>> open(
      zorv_qelt_gui::QeltGuiFactory& factory,
      zorv_clap_adapter::GuiApi api = zorv_clap_adapter::GuiApi::X11) {
    auto made = factory.create_gui_runtime(
        *run_loop::RunLoop::current_local(), api, false, 520, 680,
        *zorv_qelt_gui::ParentWindowHandle::try_from(zorv_clap_adapter::X11Window{7}));
    adopt_latest_view();
    return made;
  }
  InspectorGuiFactory inspector(std::optional<std::string_view> build_time) {
    auto resize = zorv_qelt_gui::QeltGuiResizeHandle::create(
        kInspectorWidth, kInspectorHeight, kInspectorLimits,
        std::make_shared<zorv_qelt_gui::testing::FakeHostGui>());
    return InspectorGuiFactory(
        zorv_clap_adapter::HostContext({}, zorv_clap_adapter::PluginFormat::Clap, {}),
        {.id = "com.quorvane.inspected", .name = "Inspected Device"},
        create_standard_core_device_command_handler(owner, view, edit), std::move(resize).value(),
        build_time, backend);
  }
};

constexpr std::string_view kResolved = "window.__QELT_INTERNALS__.invoke[1]";
constexpr std::string_view kRejected = "window.__QELT_INTERNALS__.invoke[2]";

TEST_F(BuiltinPagesTest, TheStaticPageShowsItsTextAndAnswersNoCommand) {
  StaticHtmlGuiFactory factory("<p>static</p>", {.id = "com.quorvane.static"}, backend);
  auto refused = factory.create_gui_runtime(
      *run_loop::RunLoop::current_local(), zorv_clap_adapter::GuiApi::Win32, false, 10, 10,
      *zorv_qelt_gui::ParentWindowHandle::try_from(zorv_clap_adapter::X11Window{7}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "unsupported GUI configuration");

  auto runtime = open(factory);
  ASSERT_TRUE(runtime.ok()) << runtime.error().display();
  EXPECT_EQ(backend->args("load_html", view_id), std::vector<std::string>{"<p>static</p>"});
  EXPECT_EQ(page_call_script("get_plugin_info", "{}"),
            std::string(kRejected) + R"((new Error("Command not found: get_plugin_info")))");
  EXPECT_TRUE((*runtime)->hide().ok());
  EXPECT_TRUE((*runtime)->set_size(600, 400).ok());
}

TEST_F(BuiltinPagesTest, TheInspectorPageRunsStandardCommandsAndRefusesOthers) {
  InspectorGuiFactory factory = inspector("2026-12-16 12:00");
  auto runtime = open(factory);
  ASSERT_TRUE(runtime.ok()) << runtime.error().display();
  const std::vector<std::string> pages = backend->args("load_html", view_id);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("<title>Pelvar Builtin Device Inspector</title>"), std::string::npos);

  struct Case {
    std::string_view command;
    std::string_view args;
    std::string answer;
  };
  const Case cases[] = {
      {"get_plugin_info", "{}", std::string(kResolved) + R"(({"plugin_name":"Inspected Device"}))"},
      {"get_build_info", "{}",
       std::string(kResolved) + R"(({"build_timestamp":"2026-12-16 12:00"}))"},
      {"execute_device_command", R"({"request":{"command":{"type":"brimlet.set_phase_mode"}}})",
       std::string(kRejected) +
           R"((new Error("[UNIMPLEMENTED] Custom core device command is not handled")))"},
      {"execute_device_command",
       R"({"request":{"command":{"type":"core.param_edit.value","param_id":3,"value":0.3}}})",
       std::string(kResolved) +
           R"(({"ok":true,"result":{"ok":true,"text":"q0.250000","value":0.25}}))"},
      {"subscribe_device_events", R"({"channel":"__CHANNEL__:4"})",
       std::string(kRejected) + R"((new Error("Command not found: subscribe_device_events")))"},
      {"subscribe_backend_errors", R"({"channel":"__CHANNEL__:4"})",
       std::string(kRejected) + R"((new Error("Command not found: subscribe_backend_errors")))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_call_script(c.command, c.args), c.answer) << c.command;
  }

  zorv_log::LogCapture capture;
  EXPECT_EQ(page_call_script("write_to_log",
                             R"({"entry":{"message":"from the inspector","level":"info"}})"),
            std::string(kResolved) + R"(({"ok":true}))");
  const std::vector<zorv_log::CapturedRecord> records = capture.take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "zorv_core_device::inspector_gui");

  // Without a build time (also through a browser).
  const std::optional<quorvane_gui_bridge::BrowserCommand> build_info =
      inspector(std::nullopt).command_set()->browser_command("get_build_info");
  ASSERT_TRUE(build_info);
  const qelt::CommandOutcome outcome =
      async::block_on(build_info->call(json::Value(), std::nullopt));
  EXPECT_EQ(json::write_compact(*outcome), R"({"build_timestamp":null})");
}

TEST_F(BuiltinPagesTest, TheInspectorWindowKeepsItsSizeLimits) {
  auto host_gui = std::make_shared<zorv_qelt_gui::testing::FakeHostGui>();
  zorv_clap_adapter::PluginHost host{
      zorv_clap_adapter::HostContext({}, zorv_clap_adapter::PluginFormat::Clap, {}),
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      host_gui};
  auto gui = create_inspector_gui({.id = "com.quorvane.inspected", .name = "Inspected Device"},
                                  owner, view, edit, std::move(host), std::nullopt);
  const auto query = gui->query();
  const auto size = query->get_size();
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size->width, 520u);
  EXPECT_EQ(size->height, 680u);
  const auto small = query->adjust_size({100, 5000});
  EXPECT_EQ(small->width, 420u);
  EXPECT_EQ(small->height, 1000u);
}

}  // namespace
}  // namespace zorv_core_device
