#include "quorvane_plugin_diagnostics/diagnosed_gui.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/thread_id.h"
#include "diagnostics_fixture.h"
#include "json/write.h"

namespace quorvane_plugin_diagnostics {
namespace {

using namespace testing;
namespace cap = zorv_clap_adapter;

// The wrapped GUI: one object with all three interfaces that records each call and answers
// with what the test set.
class RecordingGui final : public cap::PluginGuiExtension,
                           public cap::PluginGuiQueryExtension,
                           public cap::PluginGuiApiSupportExtension,
                           public cap::PluginGuiMainThreadExtension,
                           public std::enable_shared_from_this<RecordingGui> {
 public:
  std::vector<std::string> calls;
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
  std::optional<cap::GuiResizeHints> resize_hints() const override {
    return cap::GuiResizeHints{0, 0, true, true, false};
  }
  cap::PluginResult<cap::GuiSize> adjust_size(cap::GuiSize size) const override {
    return cap::GuiSize{size.width + 1, size.height + 1};
  }
  bool is_api_supported(cap::GuiApi api, bool floating) const override {
    return api == cap::GuiApi::X11 && !floating;
  }

  cap::PluginStatus create(cap::GuiApi, bool floating) override {
    return record("create", floating);
  }
  void destroy() override { calls.push_back("destroy"); }
  cap::PluginStatus set_scale(double scale) override { return record("set_scale", scale); }
  cap::PluginStatus set_size(cap::GuiSize size) override { return record("set_size", size.width); }
  cap::PluginStatus set_parent(cap::HostWindow window) override {
    return record("set_parent", std::get<cap::X11Window>(window).window_id);
  }
  cap::PluginStatus show() override { return record("show", ""); }
  cap::PluginStatus hide() override { return record("hide", ""); }

 private:
  template <class T>
  cap::PluginStatus record(std::string_view name, const T& argument) {
    calls.push_back(fmt::format("{}({})", name, argument));
    return answer;
  }
};

// What the page's end of the backend-error subscription was sent.
struct PageErrors {
  std::vector<std::string> sent;
};

class DiagnosedGuiTest : public DiagnosticsTest {
 protected:
  void SetUp() override {
    DiagnosticsTest::SetUp();
    ASSERT_TRUE(hub->subscribe_backend_errors(page_sender).ok());
    diagnostics.attach_main_thread();
    messages();
  }

  PluginDiagnostics diagnostics{config_with_endpoint(kQuietEndpoint)};
  std::shared_ptr<RecordingGui> inner = std::make_shared<RecordingGui>();
  std::shared_ptr<zorv_core_device::CoreDeviceGuiNotificationHub> hub =
      std::make_shared<zorv_core_device::CoreDeviceGuiNotificationHub>();
  std::shared_ptr<PageErrors> page = std::make_shared<PageErrors>();
  std::shared_ptr<const quorvane_gui_bridge::LivenessToken> page_alive =
      std::make_shared<const quorvane_gui_bridge::LivenessToken>();
  quorvane_gui_bridge::NotificationSender page_sender{
      page_alive, [page = page](const json::Value& message) {
        page->sent.push_back(json::write_compact(message));
        return base::Status<json::Value>(base::Unit{});
      }};
  DiagnosedGui gui{diagnostics.instance(normal_host()), inner, hub, diagnostics};
};

TEST_F(DiagnosedGuiTest, EveryCallIsForwardedWithItsArgumentsAndResult) {
  EXPECT_EQ(gui.preferred_api(), (std::pair{cap::GuiApi::X11, false}));
  EXPECT_EQ(*gui.get_size(), (cap::GuiSize{1151, 658}));
  EXPECT_TRUE(gui.can_resize());
  EXPECT_TRUE(gui.resize_hints()->can_resize_vertically);
  EXPECT_EQ(*gui.adjust_size({800, 600}), (cap::GuiSize{801, 601}));
  EXPECT_TRUE(gui.is_api_supported(cap::GuiApi::X11, false));
  EXPECT_FALSE(gui.is_api_supported(cap::GuiApi::Cocoa, false));

  EXPECT_TRUE(gui.create(cap::GuiApi::X11, false).ok());
  EXPECT_TRUE(gui.set_scale(2.0).ok());
  EXPECT_TRUE(gui.set_size({800, 600}).ok());
  EXPECT_TRUE(gui.set_parent(cap::X11Window{77}).ok());
  inner->answer = base::err(cap::PluginError::invalid_state());
  EXPECT_EQ(gui.show().error(), cap::PluginError::invalid_state());
  EXPECT_EQ(gui.hide().error(), cap::PluginError::invalid_state());
  gui.destroy();
  EXPECT_EQ(inner->calls,
            (std::vector<std::string>{"create(false)", "set_scale(2)", "set_size(800)",
                                      "set_parent(77)", "show()", "hide()", "destroy"}));
  // All on the main thread: nothing reported.
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(page->sent.empty());
}

TEST_F(DiagnosedGuiTest, MainThreadCallsFromAnotherThreadAreReportedAndStillForwarded) {
  std::string other;
  std::thread([&] {
    other = base::current_thread_id_text();
    EXPECT_TRUE(gui.get_size().ok());  // a query: not checked
    EXPECT_TRUE(gui.show().ok());
    EXPECT_TRUE(gui.show().ok());
    gui.destroy();
  }).join();
  EXPECT_EQ(inner->calls, (std::vector<std::string>{"show()", "show()", "destroy"}));
  const std::string main =
      "expected=ThreadId(" + std::to_string(base::current_thread_number()) + ")";
  const std::string show =
      "Host is misbehaving: Brimlet GUI main-thread API 'gui.show' was called "
      "from a non-main thread: " +
      main + ", current=" + other;
  const std::string destroy =
      "Host is misbehaving: Brimlet GUI main-thread API 'gui.destroy' was "
      "called from a non-main thread: " +
      main + ", current=" + other;
  // Logged and reported once per process; shown to the page once per distinct message.
  EXPECT_EQ(messages(), std::vector<std::string>{show});
  EXPECT_EQ(page->sent,
            (std::vector<std::string>{R"({"code":"clap.main_thread_violation","message":")" + show +
                                          R"(","type":"pelvar.backend_error.v1"})",
                                      R"({"code":"clap.main_thread_violation","message":")" +
                                          destroy + R"(","type":"pelvar.backend_error.v1"})"}));
}

TEST_F(DiagnosedGuiTest, OnlyAnUnsupportedThreadingModelInSetParentIsAGuiFailure) {
  const std::string failure =
      "code=gui.unsupported_host_threading stage=set_parent instance=1 "
      "diagnostic_session_id=" +
      diagnostics.session_id() + " reason=UnsupportedHostGuiThreadingModel";
  inner->answer = base::err(cap::PluginError::unsupported_host_gui_threading_model());
  EXPECT_EQ(gui.set_parent(cap::X11Window{1}).error(),
            cap::PluginError::unsupported_host_gui_threading_model());
  EXPECT_EQ(gui.show().error(), cap::PluginError::unsupported_host_gui_threading_model());
  inner->answer = base::err(cap::PluginError::invalid_state());
  EXPECT_FALSE(gui.set_parent(cap::X11Window{1}).ok());
  EXPECT_EQ(messages(), std::vector<std::string>{failure});
}

}  // namespace
}  // namespace quorvane_plugin_diagnostics
