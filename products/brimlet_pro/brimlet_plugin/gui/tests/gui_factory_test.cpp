// The product's GUI factory over the recording web-view backend: what it refuses, what it
// reports when the web view cannot be made, and the runtime it builds (telemetry on, the
// product's runtime commands on the page, telemetry off when the runtime goes).
#include "gui/gui_factory.h"

#include <gtest/gtest.h>

#include "brimlet_core_device/request_kinds.h"
#include "device_page_fixture.h"
#include "quorvane_plugin_diagnostics/product_config.h"
#include "scripted_edit_control.h"
#include "brimlet_editor_archive/editor_archive.h"
#include "zip/archive_reader.h"

#include <fmt/format.h>
#include "zorv_log/log_capture.h"

namespace brimlet_plugin::gui {
namespace {

namespace cap = zorv_clap_adapter;
namespace rq = brimlet_core_device::requests;
using testing::reply;

class GuiFactoryTest : public zorv_core_device::testing::DevicePageFixture {
 protected:
  void SetUp() override {
    DevicePageFixture::SetUp();
    telemetry->answer = [this](const testing::cdi::DeviceRequest& request) -> testing::Response {
      const bool visible =
          std::any_cast<rq::SetTelemetryVisible::Payload>(request.payload).visible;
      telemetry_requests.push_back(visible);
      return reply<rq::SetTelemetryVisible>({});
    };
  }

  cap::PluginResult<std::unique_ptr<zorv_qelt_gui::QeltGuiRuntime>> create(bool floating) {
    const zorv_host_context::HostContext host({}, zorv_host_context::PluginFormat::Clap, {});
    BrimletGuiFactory factory(BrimletGuiFactoryConfig{
        .host_context = host,
        .instance = {.instance_id = 4, .diagnostic_session_id = "s", .host_context = host},
        .descriptor = {.id = "com.quor-vane.brimlet-pro", .name = "Brimlet Pro"},
        .owner_interface = owner,
        .realtime_view = view,
        .edit_control = telemetry,
        .hub = std::make_shared<zorv_core_device::CoreDeviceGuiNotificationHub>(),
        .resize_handle =
            zorv_qelt_gui::QeltGuiResizeHandle::create(1151, 658, {750, 500, 2760, 1260}, nullptr)
                .value(),
        .notice_counter = counter,
        .diagnostics = &diagnostics,
        .web_view_backend = backend,
    });
    return factory.create_gui_runtime(run_loop::RunLoop::current_local().value(),
                                      cap::GuiApi::X11, floating, 1151, 658,
                                      *zorv_qelt_gui::ParentWindowHandle::try_from(cap::X11Window{9}));
  }
  size_t creation_reports() {
    size_t count = 0;
    for (const auto& record : logs.take()) {
      count += record.message.starts_with("code=gui.creation_failed stage=create_webview ");
    }
    return count;
  }

  zorv_log::LogCapture logs;
  quorvane_plugin_diagnostics::PluginDiagnostics diagnostics{
      quorvane_plugin_diagnostics::brimlet_diagnostics_config()};
  std::shared_ptr<testing::ScriptedEditControl> telemetry =
      std::make_shared<testing::ScriptedEditControl>();
  std::vector<bool> telemetry_requests;
  std::shared_ptr<NoticeCounter> counter = std::make_shared<NoticeCounter>(2);
};

TEST_F(GuiFactoryTest, AFloatingWindowIsRefusedWithoutAWebViewOrAReport) {
  auto made = create(true);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().display(), "unsupported GUI configuration");
  EXPECT_EQ(creation_reports(), 0u);
  for (const auto& call : backend->calls()) EXPECT_NE(call.op, "create_view");
  EXPECT_TRUE(telemetry_requests.empty());
}

TEST_F(GuiFactoryTest, AWebViewThatCannotBeMadeIsReportedOnce) {
  backend->fail_next("create_view", sylk::Error(sylk::Error::Kind::WindowHandle, "no window"));
  auto made = create(false);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(creation_reports(), 1u);
  EXPECT_TRUE(telemetry_requests.empty());
}

TEST_F(GuiFactoryTest, TheRuntimeShowsTheArchiveWithTelemetryAndTheProductsCommands) {
  auto made = create(false);
  ASSERT_TRUE(made.ok()) << made.error().display();
  EXPECT_EQ(telemetry_requests, std::vector<bool>{true});
  for (const auto& call : backend->calls()) {
    if (call.op == "create_view") view_id = call.view;
  }
  // Until it paints, the view shows the page's own background: the style sheet's.
  auto archive = zip::ArchiveReader::open(brimlet_editor_archive::editor_archive());
  ASSERT_TRUE(archive.ok());
  auto sheet = archive->open_entry("styles.css");
  ASSERT_TRUE(sheet.ok());
  const std::vector<uint8_t> css = sheet->read().value();
  const auto& [r, g, b, a] = *backend->options(view_id)->background_color;
  EXPECT_NE(std::string(css.begin(), css.end()).find(fmt::format("--bg: #{:02x}{:02x}{:02x};", r, g, b)),
            std::string::npos);
  EXPECT_EQ(a, 0xff);
  // The page is the archive's, and only its own origin may call commands.
  backend->commit(view_id, "qelt-plugin://localhost/");
  EXPECT_EQ(backend->args("load_url", view_id).at(0).rfind("qelt-plugin://localhost/", 0), 0u);
  const size_t before = scripts().size();
  backend->post_message(view_id, "qelt-plugin://localhost/",
                        R"({"cmd":"brimlet.notice_sequence","callback":1,"error":2,"inner":{}})");
  ASSERT_TRUE(turn_until([&] { return scripts().size() > before; }));
  const std::string answer = scripts().back();
  EXPECT_NE(answer.find(R"({"sequence":2})"), std::string::npos) << answer;
  made.value().reset();
  EXPECT_EQ(telemetry_requests, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace brimlet_plugin::gui
