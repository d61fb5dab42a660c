// brimlet_pro.clap loaded, its editor opened in an X11 window of the host's, and the plug-in
// destroyed with the editor still open, then the entry deinitialised and the file closed, a
// number of times over in one process: no process the editor started may be left (read from
// /proc), the bundle must be unmapped after its last close, and what a cycle made must go with
// it. Runs on a virtual X server, in a binary of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "clap_abi/clap_abi.h"
#include "clap_test_host/bundle.h"
#include "clap_test_host/plugin_driver.h"
#include "clap_test_host/processes.h"
#include "clap_test_host/test_host.h"
#include "clap_test_host_editor/editor_window.h"
#include "test_support/scratch_home.h"
#include "process_counters.h"

namespace brimlet_plugin::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Each cycle starts the editor host and a web engine, so there are fewer than in the bundle's
// plain load and unload test.
constexpr int kCycles = 10;

// The live processes below this one, as "pid name" each.
std::vector<std::string> descendants() {
  std::vector<std::string> below;
  for (const clap_test_host::ProcessRecord& record : clap_test_host::descendants_of(::getpid())) {
    below.push_back(std::to_string(record.pid) + " " + record.name);
  }
  return below;
}

::testing::AssertionResult cycle() {
  auto bundle = clap_test_host::Bundle::open(BRIMLET_PRO_BUNDLE_PATH,
                                             clap_test_host::Mapping::UnmappedOnClose);
  if (!bundle.ok()) return ::testing::AssertionFailure() << bundle.error();
  if (!(*bundle)->init()) return ::testing::AssertionFailure() << "entry init refused";
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  {
    clap_test_host::TestHost host;
    const clap_plugin_factory_t* factory = (*bundle)->plugin_factory();
    const clap_plugin_t* plugin =
        factory->create_plugin(factory, host.get(), "com.quor-vane.brimlet-pro");
    if (plugin == nullptr) return ::testing::AssertionFailure() << "not created";
    clap_test_host::PluginDriver driver(plugin);
    const clap_plugin_gui_t* gui = driver.init() ? driver.gui() : nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    if (gui == nullptr || !gui->create(plugin, CLAP_WINDOW_API_X11, false) ||
        !gui->get_size(plugin, &width, &height)) {
      result = ::testing::AssertionFailure() << "no editor";
    }
    auto window = clap_test_host_editor::EditorWindow::open(width, height, "editor unload");
    if (result && !window.ok()) result = ::testing::AssertionFailure() << window.error();
    if (result) {
      clap_window_t parent{};
      parent.api = CLAP_WINDOW_API_X11;
      parent.x11 = (*window)->id();
      if (!gui->set_parent(plugin, &parent) || !gui->show(plugin)) {
        result = ::testing::AssertionFailure() << "the editor did not open";
      }
    }
    // The editor host and the web engine's processes below it run once the page loads, within
    // the minute the plug-in gives a new editor host.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (result && descendants().size() < 3 && Clock::now() < deadline) {
      host.turn_main_loop(plugin, 20);
      if (host.take_callback_request()) driver.on_main_thread();
    }
    if (result && descendants().size() < 3) {
      result = ::testing::AssertionFailure() << "the editor host and web engine never ran";
    }
    driver.destroy();  // with the editor still open
  }
  (*bundle)->deinit();
  bundle->reset();
  if (!descendants().empty()) {
    std::string left;
    for (const std::string& process : descendants()) left += " " + process;
    return ::testing::AssertionFailure() << "processes left:" << left;
  }
  if (mapped(BRIMLET_PRO_BUNDLE_PATH)) {
    return ::testing::AssertionFailure() << "the bundle stayed mapped after its last close";
  }
  return result;
}

TEST(EditorUnload, DestroyingThePluginWithItsEditorOpenThenUnloadingLeavesNothingBehind) {
  ::setenv("ZORV_LOG_DIR", ::testing::TempDir().c_str(), 1);
  test_support::ScratchHome home;
  // The first cycles pay for what the process keeps on its own account once it has shown a
  // window: the loader's and allocator's bookkeeping, and GLib, GTK and the X connection,
  // which stay loaded and keep their caches for the life of the process. The allocator's heap
  // also grows, over the first few cycles, to the peak of the editor's files queued for the
  // editor host at once, and keeps that size.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(cycle()) << "warm-up cycle " << i;
  const uint64_t resident = resident_bytes();
  const size_t threads = thread_count();
  const size_t files = open_file_count();
  for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(cycle()) << "cycle " << i;
  if (kSanitized) GTEST_SKIP() << "the counts include the sanitizer's memory and threads";
  const int64_t grown = static_cast<int64_t>(resident_bytes()) - static_cast<int64_t>(resident);
  EXPECT_LT(grown, 1 << 20) << "resident size grew by " << grown << " bytes";
  EXPECT_EQ(thread_count(), threads);
  EXPECT_EQ(open_file_count(), files);
}

}  // namespace
}  // namespace brimlet_plugin::testing
