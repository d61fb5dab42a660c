// The GUI shell seen from a host: the test bundle (the GUI controller over the test runtime
// factory) loaded with dlopen and driven through "clap.gui" by the project's test host,
// whose main loop turns the plug-in's GUI thread. What the host cannot see it reads from the
// bundle's log file, written to a folder of this process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "clap_abi/clap_abi.h"
#include "clap_test_host/bundle.h"
#include "clap_test_host/plugin_driver.h"
#include "clap_test_host/test_host.h"
#include "test_support/log_file_records.h"

namespace {

namespace fs = std::filesystem;
using clap_test_host::Bundle;
using clap_test_host::PluginDriver;
using test_support::LogRecord;

constexpr const char* kBundlePath = ZORV_QELT_GUI_TEST_BUNDLE_PATH;
constexpr const char* kPluginId = "com.quorvane.qelt-gui-test";

class GuiThroughClapHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The bundle's logger resolves its folder once per process, at the first entry init.
    log_dir() = fs::path(::testing::TempDir()) / ("qelt_gui_host_logs_" + std::to_string(::getpid()));
    fs::create_directories(log_dir());
    setenv("ZORV_LOG_DIR", log_dir().c_str(), 1);
    setenv("ZORV_LOG", "debug", 1);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(log_dir(), ignored);
  }
  static fs::path& log_dir() {
    static fs::path dir;
    return dir;
  }
  static fs::path log_file() { return log_dir() / "Qelt GUI Test Latest.log"; }

  void SetUp() override {
    auto opened = Bundle::open(kBundlePath);
    ASSERT_TRUE(opened.ok()) << opened.error();
    bundle_ = std::move(opened).value();
    log_offset_ = test_support::log_file_size(log_file());
    ASSERT_TRUE(bundle_->init());
    const clap_plugin_factory_t* factory = bundle_->plugin_factory();
    const clap_plugin_t* plugin = factory->create_plugin(factory, host_.get(), kPluginId);
    ASSERT_NE(plugin, nullptr);
    driver_.emplace(plugin);
    ASSERT_TRUE(driver_->init());
  }
  void TearDown() override {
    if (driver_) driver_->destroy();
    bundle_->deinit();
  }

  // Runs the host's main loop until the bundle has logged `message`; false after a generous
  // limit (the log writer writes each line as it comes).
  bool turn_until_logged(const std::string& message) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      for (const LogRecord& r : test_support::read_log_records(log_file(), log_offset_)) {
        if (r.message == message) return true;
      }
      host_.turn_main_loop(driver_->plugin(), 10);
    }
    return false;
  }
  // Destroys the plug-in and gives the messages it logged (all written once it is gone).
  std::vector<std::string> messages_after_destroy() {
    driver_->destroy();
    driver_.reset();
    return test_support::messages_of(test_support::read_log_records(log_file(), log_offset_));
  }

  clap_test_host::TestHost host_;
  std::unique_ptr<Bundle> bundle_;
  std::optional<PluginDriver> driver_;
  uintmax_t log_offset_ = 0;
};

TEST_F(GuiThroughClapHost, TheHostOpensSizesHidesAndClosesTheEditor) {
  const clap_plugin_t* p = driver_->plugin();
  const clap_plugin_gui_t* gui = driver_->gui();
  ASSERT_NE(gui, nullptr);
  EXPECT_TRUE(gui->is_api_supported(p, "x11", false));
  EXPECT_FALSE(gui->is_api_supported(p, "x11", true));
  EXPECT_FALSE(gui->is_api_supported(p, "cocoa", false));
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
  EXPECT_STREQ(api, "x11");
  EXPECT_FALSE(floating);

  ASSERT_TRUE(gui->create(p, "x11", false));
  ASSERT_TRUE(gui->set_scale(p, 2.0));
  EXPECT_FALSE(gui->set_scale(p, 0.0));
  clap_window_t window{};
  window.api = "x11";
  window.x11 = 42;
  ASSERT_TRUE(gui->set_parent(p, &window));
  ASSERT_TRUE(turn_until_logged("qelt controller: posted runtime creation completed: generation=1"));
  ASSERT_TRUE(gui->show(p));
  // Host sizes are pixels: on this 200 % screen 6000 x 6000 is beyond the largest editor.
  ASSERT_TRUE(gui->set_size(p, 6000, 6000));
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(gui->get_size(p, &width, &height));
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(5520u, 2520u));
  ASSERT_TRUE(gui->hide(p));
  gui->destroy(p);
  ASSERT_TRUE(turn_until_logged("test runtime: 1: dropped"));

  const std::string config = "GuiConfig { api: X11, is_floating: false }";
  EXPECT_EQ(test_support::first_missing_in_order(
                messages_after_destroy(),
                {
                    "qelt controller: create called: configuration=" + config,
                    "qelt controller: create completed: generation=1",
                    "qelt controller: set_scale called: scale=2",
                    "qelt controller: set_scale completed",
                    "gui.set_scale: plugin set_scale failed: invalid GUI scale",
                    "qelt controller: set_parent called",
                    "qelt controller: set_parent needs_parent_lease=true, generation=1",
                    "qelt controller: set_parent parent lease acquired",
                    "qelt controller: posting runtime creation: generation=1",
                    "qelt controller: set_parent completed",
                    "qelt controller: posted runtime creation started: generation=1",
                    "qelt controller: create_runtime start: generation=1, width=1151, "
                    "height=658, scale=2, configuration=" + config,
                    "qelt controller: parent handle converted",
                    "qelt runtime: acquiring GUI thread lease",
                    "test runtime: create 1151x658 parent=42",
                    "qelt runtime: factory returned runtime",
                    "qelt runtime 1: inserted runtime on GUI thread",
                    "qelt controller: runtime handle created",
                    "test runtime: 1: set_scale 2",
                    "qelt controller: create_runtime completed",
                    "test runtime: 1: set_size 1151x658",
                    "test runtime: 1: set_scale 2",
                    "qelt controller: posted runtime creation completed: generation=1",
                    "qelt controller: show called",
                    "qelt controller: show existing runtime",
                    "qelt runtime 1: show requested",
                    "test runtime: 1: show",
                    "qelt runtime 1: show completed: result=Ok(())",
                    "qelt controller: show completed on existing runtime",
                    "qelt runtime 1: set_size requested: width=2760, height=1260",
                    "test runtime: 1: set_size 2760x1260",
                    "qelt controller: get_size called: width=5520, height=2520",
                    "qelt controller: hide called",
                    "test runtime: 1: hide",
                    "qelt controller: hide completed",
                    "qelt controller: destroy called",
                    "qelt controller: drop_session start",
                    "qelt runtime 1: destroy requested",
                    "qelt runtime 1: destroy completed",
                    "qelt controller: drop_session completed",
                    "qelt controller: destroy completed",
                    "qelt runtime 1: removing runtime from GUI thread",
                    "test runtime: 1: dropped",
                    "qelt runtime 1: removed runtime from GUI thread",
                }),
            "");
}

}  // namespace
