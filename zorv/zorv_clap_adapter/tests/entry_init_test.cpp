#include "zorv_clap_adapter/entry.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "clap_abi/clap_abi.h"
#include "fake_entry.h"
#include "zorv_log/log_capture.h"

namespace zorv_clap_adapter {
namespace {

using test_fakes::EntryFixture;
using test_fakes::FakeLogRuntime;

TEST(EntryInit, NestedInitsInitialiseAndDeinitialiseTheProductOnce) {
  EntryFixture f;
  EXPECT_TRUE(entry_init(*f.state, "/Library/Audio/Plug-Ins/CLAP/Brimlet Pro.clap"));
  EXPECT_TRUE(entry_init(*f.state, "/somewhere/else"));
  entry_deinit(*f.state);
  EXPECT_EQ(f.entry.init_calls, 1);
  EXPECT_EQ(f.entry.deinit_calls, 0);
  EXPECT_EQ(f.entry.init_paths.front(), "/Library/Audio/Plug-Ins/CLAP/Brimlet Pro.clap");

  entry_deinit(*f.state);
  EXPECT_EQ(f.entry.deinit_calls, 1);
  entry_deinit(*f.state);  // unbalanced: ignored
  EXPECT_EQ(f.entry.deinit_calls, 1);
  EXPECT_EQ(entry_init_count(*f.state), 0u);
}

// The last deinit takes the logger down, so that an unloaded bundle leaves nothing behind;
// the next outermost init configures it afresh.
TEST(EntryInit, ConfiguresTheLoggerOncePerInitPeriodAndInitialisesAgainAfterAFullDeinit) {
  EntryFixture f;
  ASSERT_TRUE(entry_init(*f.state, nullptr));
  ASSERT_TRUE(entry_init(*f.state, nullptr));
  entry_deinit(*f.state);
  EXPECT_EQ(FakeLogRuntime::uninstalled, 0);
  entry_deinit(*f.state);
  EXPECT_EQ(FakeLogRuntime::uninstalled, 1);
  EXPECT_EQ(f.state->log_runtime.load(), nullptr);
  ASSERT_TRUE(entry_init(*f.state, nullptr));
  EXPECT_EQ(f.entry.init_calls, 2);
  EXPECT_EQ(f.entry.deinit_calls, 1);
  EXPECT_EQ(f.entry.log_config_calls, 2);
  EXPECT_EQ(FakeLogRuntime::configured, 2);
  EXPECT_EQ(f.entry.init_paths.back(), std::nullopt);
  entry_deinit(*f.state);
  EXPECT_EQ(FakeLogRuntime::uninstalled, 2);
}

// A host that deinits before destroying its plug-ins keeps them working: their descriptors
// point into the tables and their log writer runs on the runtime.
TEST(EntryInit, TheLastDeinitFreesTheTablesUnlessAnInstanceStillLives) {
  EntryFixture f;
  ASSERT_TRUE(entry_init(*f.state, nullptr));
  ASSERT_NE(entry_get_factory(*f.state, CLAP_PLUGIN_FACTORY_ID), nullptr);
  count_instance_created(*f.state);
  entry_deinit(*f.state);
  EXPECT_NE(f.state->tables.load(), nullptr);
  EXPECT_NE(f.state->log_runtime.load(), nullptr);
  EXPECT_EQ(FakeLogRuntime::uninstalled, 0);
  count_instance_destroyed(*f.state);

  ASSERT_TRUE(entry_init(*f.state, nullptr));
  EXPECT_EQ(FakeLogRuntime::configured, 1);
  entry_deinit(*f.state);
  EXPECT_EQ(f.state->tables.load(), nullptr);
  EXPECT_EQ(f.state->log_runtime.load(), nullptr);
  EXPECT_EQ(FakeLogRuntime::uninstalled, 1);
  // Built again by the next use.
  ASSERT_TRUE(entry_init(*f.state, nullptr));
  EXPECT_NE(entry_get_factory(*f.state, CLAP_PLUGIN_FACTORY_ID), nullptr);
  entry_deinit(*f.state);
}

// Jobs of the product that did not end within its deinit's bound still run its code and log:
// the code stays loaded, the logger installed, and one line says why.
TEST(EntryInit, ProductThreadsThatOutliveTheLastDeinitKeepTheCodeAndTheLogger) {
  zorv_log::LogCapture log;
  EntryFixture f;
  f.entry.threads_left_at_deinit = 2;
  ASSERT_TRUE(entry_init(*f.state, nullptr));
  ASSERT_NE(entry_get_factory(*f.state, CLAP_PLUGIN_FACTORY_ID), nullptr);
  entry_deinit(*f.state);
  EXPECT_EQ(f.entry.deinit_calls, 1);
  EXPECT_EQ(FakeLogRuntime::uninstalled, 0);
  EXPECT_NE(f.state->log_runtime.load(), nullptr);
  size_t said = 0;
  for (const auto& record : log.take()) {
    if (record.message.starts_with(
            "entry.deinit: jobs of the plug-in still running count=2 code_kept_loaded=")) {
      EXPECT_EQ(record.level, zorv_log::Level::Warn);
      ++said;
    }
  }
  EXPECT_EQ(said, 1u);

  // Once they have ended, the next last deinit frees everything as usual.
  f.entry.threads_left_at_deinit = 0;
  ASSERT_TRUE(entry_init(*f.state, nullptr));
  entry_deinit(*f.state);
  EXPECT_EQ(FakeLogRuntime::uninstalled, 1);
  EXPECT_EQ(f.state->tables.load(), nullptr);
}

TEST(EntryInit, WithoutALogConfigurationTheLoggerStaysUnconfigured) {
  EntryFixture f;
  f.entry.has_log_config = false;
  ASSERT_TRUE(entry_init(*f.state, nullptr));
  EXPECT_EQ(FakeLogRuntime::configured, 0);
  entry_deinit(*f.state);
}

// Each refusal leaves the count at zero, so the next init is an outermost one again.
TEST(EntryInit, ARefusedInitLeavesNothingCounted) {
  struct Case {
    const char* name;
    const char* path;
    bool fail_init;
    bool throw_in_init;
    int product_init_calls;
  };
  const Case cases[] = {
      {"path that is not UTF-8", "/tmp/bad\xff\xfe.clap", false, false, 0},
      {"product init error", "/tmp/ok.clap", true, false, 1},
      {"product init throws", "/tmp/ok.clap", false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryFixture f;
    f.entry.fail_init = c.fail_init;
    f.entry.throw_in_init = c.throw_in_init;
    EXPECT_FALSE(entry_init(*f.state, c.path));
    EXPECT_EQ(entry_init_count(*f.state), 0u);
    EXPECT_EQ(f.entry.init_calls, c.product_init_calls);

    f.entry.fail_init = f.entry.throw_in_init = false;
    EXPECT_TRUE(entry_init(*f.state, "/tmp/ok.clap"));
    EXPECT_EQ(f.entry.init_calls, c.product_init_calls + 1);
    EXPECT_EQ(f.entry.log_config_calls, 2);
    entry_deinit(*f.state);
    EXPECT_EQ(f.entry.deinit_calls, 1);
  }
}

TEST(EntryInit, AnInitOnAnotherThreadDuringTheFirstCountsAsNestedWithoutWaiting) {
  EntryFixture f;
  std::latch inside_first_init(1);
  std::latch release_first_init(1);
  f.entry.during_init = [&] {
    inside_first_init.count_down();
    release_first_init.wait();
  };
  auto first = std::async(std::launch::async, [&] { return entry_init(*f.state, "/first"); });
  inside_first_init.wait();
  EXPECT_TRUE(entry_init(*f.state, "/second"));  // the product's init is still running
  EXPECT_EQ(f.entry.init_calls, 1);
  release_first_init.count_down();
  EXPECT_TRUE(first.get());

  entry_deinit(*f.state);
  EXPECT_EQ(f.entry.deinit_calls, 0);
  entry_deinit(*f.state);
  EXPECT_EQ(f.entry.deinit_calls, 1);
}

TEST(EntryInit, LiveInstancesRetainTheLogWriterOncePerLivePeriod) {
  EntryFixture f;
  // Before any entry init configured the logger, instances are only counted.
  count_instance_created(*f.state);
  count_instance_destroyed(*f.state);
  EXPECT_EQ(FakeLogRuntime::retained, 0);

  ASSERT_TRUE(entry_init(*f.state, nullptr));
  count_instance_created(*f.state);
  count_instance_created(*f.state);
  EXPECT_EQ(FakeLogRuntime::retained, 1);
  count_instance_destroyed(*f.state);
  EXPECT_EQ(FakeLogRuntime::released, 0);
  count_instance_destroyed(*f.state);
  EXPECT_EQ(FakeLogRuntime::released, 1);

  // More destroys than creations leave the count at zero and release nothing more.
  count_instance_destroyed(*f.state);
  EXPECT_EQ(live_instance_count(*f.state), 0u);
  EXPECT_EQ(FakeLogRuntime::released, 1);

  // A new live period retains again.
  count_instance_created(*f.state);
  EXPECT_EQ(FakeLogRuntime::retained, 2);
  count_instance_destroyed(*f.state);
  EXPECT_EQ(FakeLogRuntime::released, 2);

  // After the last deinit the logger is gone: an instance made then (against the rules) is
  // only counted.
  entry_deinit(*f.state);
  count_instance_created(*f.state);
  EXPECT_EQ(FakeLogRuntime::retained, 2);
  count_instance_destroyed(*f.state);
}

}  // namespace
}  // namespace zorv_clap_adapter
