// brimlet_pro.clap loaded and unloaded over and over in one process, as a host that scans
// plug-ins in its own process does: each cycle opens the file, inits the entry, takes one
// instance through activation and a few blocks, destroys it, deinits and closes the file.
// What a cycle made must go with it: no memory, thread, open file or mapping. Runs in a
// test binary of its own, so that nothing else has the bundle or its threads in the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "clap_abi/clap_abi.h"
#include "clap_test_host/bundle.h"
#include "clap_test_host/host_io.h"
#include "clap_test_host/plugin_driver.h"
#include "clap_test_host/test_host.h"
#include "test_support/scratch_home.h"
#include "process_counters.h"

namespace brimlet_plugin::testing {
namespace {

using clap_test_host::Bundle;

// One host session from dlopen to dlclose.
::testing::AssertionResult cycle() {
  auto bundle = Bundle::open(BRIMLET_PRO_BUNDLE_PATH, clap_test_host::Mapping::UnmappedOnClose);
  if (!bundle.ok()) return ::testing::AssertionFailure() << bundle.error();
  if (!(*bundle)->init()) return ::testing::AssertionFailure() << "entry init refused";
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  {
    clap_test_host::TestHost host;
    const clap_plugin_factory_t* factory = (*bundle)->plugin_factory();
    const clap_plugin_t* plugin =
        factory->create_plugin(factory, host.get(), "com.quor-vane.brimlet-pro");
    if (plugin == nullptr) {
      result = ::testing::AssertionFailure() << "not created";
    } else {
      clap_test_host::PluginDriver driver(plugin);
      if (!driver.init() || !driver.activate(48000.0, 1, 256) || !driver.start_processing()) {
        result = ::testing::AssertionFailure() << "not started";
      } else {
        clap_test_host::AudioPorts in({2}, 256, true, false);
        clap_test_host::AudioPorts out({2}, 256, true, false);
        for (uint32_t i = 0; i < 256; ++i) in.channel32(0, 0)[i] = i % 2 == 0 ? 0.9f : -0.9f;
        for (int block = 0; block < 8; ++block) {
          if (driver.process(256, &in, &out) == CLAP_PROCESS_ERROR) {
            result = ::testing::AssertionFailure() << "block " << block << " failed";
          }
        }
        driver.stop_processing();
        driver.deactivate();
      }
      driver.destroy();
    }
  }
  (*bundle)->deinit();
  bundle->reset();
  if (mapped(BRIMLET_PRO_BUNDLE_PATH)) {
    return ::testing::AssertionFailure() << "the bundle stayed mapped after its last close";
  }
  return result;
}

TEST(BundleUnload, HundredLoadCyclesLeaveNoMemoryThreadFileOrMappingBehind) {
  ::setenv("ZORV_LOG_DIR", ::testing::TempDir().c_str(), 1);
  test_support::ScratchHome home;
  const size_t threads = thread_count();
  // The first cycles pay for what the process keeps on its own account: the loader's and the
  // allocator's bookkeeping (after the first large free, glibc keeps blocks of that size on
  // its heap for reuse instead of unmapping them), and GLib, which never unloads once loaded
  // and keeps its default main context's wake-up descriptor for the life of the process.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(cycle()) << "warm-up cycle " << i;
  const uint64_t resident = resident_bytes();
  const size_t files = open_file_count();
  // Under a sanitizer the cycles still run (and unmap), but its own memory and threads are in
  // the counts.
  for (int i = 0; i < (kSanitized ? 5 : 100); ++i) ASSERT_TRUE(cycle()) << "cycle " << i;
  if (kSanitized) GTEST_SKIP() << "the counts include the sanitizer's memory and threads";
  const int64_t grown = static_cast<int64_t>(resident_bytes()) - static_cast<int64_t>(resident);
  EXPECT_LT(grown, 1 << 20) << "resident size grew by " << grown << " bytes";
  EXPECT_EQ(thread_count(), threads);
  EXPECT_EQ(open_file_count(), files);  // the log file among them
}

}  // namespace
}  // namespace brimlet_plugin::testing
