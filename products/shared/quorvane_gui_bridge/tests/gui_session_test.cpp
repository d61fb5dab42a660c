// An editor's GUI session over the recording web-view backend: the bridge follows the
// settings and goes before the web view; the runtime operations answer what the web view
// answers.
#include "quorvane_gui_bridge/gui_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_backend.h"
#include "quorvane_product_data/product_data.h"
#include "scratch.h"
#include "webview_fixture.h"

namespace quorvane_gui_bridge {
namespace {

namespace fs = std::filesystem;

sylk::ViewId view_id_of(GuiSession& session) {
  return static_cast<sylk::ViewId>(
      std::stoul(session.web_view_session().webview().dispatch().webview_id()));
}

class GuiSessionTest : public qelt::testing::WebViewFixture {
 protected:
  void SetUp() override {
    WebViewFixture::SetUp();
    env.set("HOME", scratch.path().string());
    env.set("XDG_CONFIG_HOME", std::nullopt);  // the settings live below HOME
    env.set("XDG_DATA_HOME", (scratch.path() / "data").string());
    env.set("TMPDIR", (scratch.path() / "tmp").string());
    fs::create_directories(scratch.path() / "tmp");
  }

  void enable_bridge() {
    testing::write_file(*quorvane_product_data::settings_file("Brimlet Pro"),
                        R"({"enable_gui_bridge":true})");
  }

  zorv_clap_adapter::PluginResult<std::unique_ptr<GuiSession>> start() {
    auto local = run_loop::RunLoop::current_local();
    EXPECT_TRUE(local.ok());
    return GuiSession::start(
        *local,
        zorv_qelt_gui::QeltWebViewSessionConfig{
            .frontend = {zorv_qelt_gui::QeltWebFrontend::Html{"<p>editor</p>"}},
            .parent = *zorv_qelt_gui::ParentWindowHandle::try_from(
                zorv_clap_adapter::X11Window{7}),
            .plugin_id = "com.quorvane.gui-session-test",
            .width = 800,
            .height = 600,
            .backend = backend},
        "Brimlet Pro", commands);
  }

  testing::Scratch scratch;
  testing::Env env;
  std::shared_ptr<GuiCommands> commands = GuiCommands::create();
  const fs::path bridge_folder = scratch.path() / "tmp" / "quorvane_gui_bridge";
};

TEST_F(GuiSessionTest, WithoutTheSettingTheEditorOpensWithoutABridge) {
  auto session = start();
  ASSERT_TRUE(session.ok()) << session.error().display();
  EXPECT_FALSE((*session)->bridge());
  EXPECT_FALSE(fs::exists(bridge_folder));
  EXPECT_EQ(commands->qelt()->webview()->webview_id(),
            (*session)->web_view_session().webview().dispatch().webview_id());
}

TEST_F(GuiSessionTest, TheBridgeStartsAfterTheWebViewAndGoesBeforeIt) {
  enable_bridge();
  auto session = start();
  ASSERT_TRUE(session.ok()) << session.error().display();
  ASSERT_TRUE((*session)->bridge());
  ASSERT_TRUE((*session)->bridge()->connection_file());
  const fs::path file = (*session)->bridge()->connection_file()->path();
  EXPECT_TRUE(fs::exists(file));

  bool file_gone_before_view = false;
  backend->on_call([&](const sylk::testing::FakeCall& call) {
    if (call.op == "remove_view") file_gone_before_view = !fs::exists(file);
  });
  session->reset();
  EXPECT_TRUE(file_gone_before_view);
  EXPECT_EQ(commands.use_count(), 1);
}

TEST_F(GuiSessionTest, AWebViewThatCannotBeBuiltStartsNothing) {
  enable_bridge();
  backend->fail_next("create_view", sylk::Error(sylk::Error::Kind::Io, "no display"));
  auto session = start();
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().display(), "failed to build webview");
  EXPECT_FALSE(fs::exists(bridge_folder));
  EXPECT_EQ(commands.use_count(), 1);
}

TEST_F(GuiSessionTest, RuntimeOperationsAnswerWhatTheWebViewAnswers) {
  auto session = start();
  ASSERT_TRUE(session.ok());
  GuiSession& gui = **session;
  auto local = run_loop::RunLoop::current_local();
  ASSERT_TRUE(gui.set_size(900, 700).ok());
  ASSERT_TRUE(gui.hide().ok());
  ASSERT_TRUE(gui.show(*local).ok());
  EXPECT_EQ(backend->args("set_frame", view_id_of(gui)).back(), "0,0 900x700");
  EXPECT_EQ(backend->args("set_hidden", view_id_of(gui)),
            (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(gui.set_scale(5e-324).error().display(), "invalid GUI scale");
  EXPECT_EQ(gui.page_load_monitor().state(), qelt::PageLoadState::NotStarted);
}

}  // namespace
}  // namespace quorvane_gui_bridge
