#include "brimlet_plugin/entry.h"

#include <gtest/gtest.h>

#include "base/thread_id.h"
#include "brimlet_plugin/factory.h"
#include "zorv_log/log_capture.h"

namespace brimlet_plugin {
namespace {

TEST(BrimletPluginEntry, LogsUnderTheProductNameInTheStandardPlace) {
  BrimletPluginEntry entry;
  const zorv_clap_adapter::PluginLogConfig* config = entry.log_config();
  ASSERT_EQ(config, &brimlet_log_config());
  EXPECT_EQ(config->location_mode, zorv_clap_adapter::LogLocationMode::Standard);
  EXPECT_EQ(config->base_name, "Brimlet Pro");
  EXPECT_TRUE(config->path.ends_with("brimlet_plugin/.log")) << config->path;
  EXPECT_EQ(config->second_path, config->path);
}

TEST(BrimletPluginEntry, InitsWithOrWithoutAPathAndHandsOutTheOneFactory) {
  BrimletPluginEntry entry;
  EXPECT_TRUE(entry.init(std::nullopt).ok());
  EXPECT_TRUE(entry.init(std::string("/Library/Audio/Plug-Ins/CLAP/Brimlet Pro.clap")).ok());
  EXPECT_EQ(entry.plugin_factory(), &brimlet_plugin_factory());
  EXPECT_EQ(entry.plugin_factory(), entry.plugin_factory());
  entry.deinit();
}

// The entry tells the process-wide diagnostics which thread is the plug-in main thread; a
// new entry init forgets the last one.
TEST(BrimletPluginEntry, AttachAndDetachReachTheDiagnostics) {
  zorv_log::LogCapture logs;
  BrimletPluginEntry entry;
  ASSERT_TRUE(entry.init(std::nullopt).ok());
  entry.attach_main_thread();
  const std::string me = base::current_thread_id_text();
  EXPECT_TRUE(logs.contains("Brimlet plugin main thread attached thread_id=" + me));
  ASSERT_TRUE(entry.init(std::nullopt).ok());
  entry.detach_main_thread();
  EXPECT_TRUE(
      logs.contains("Brimlet plugin main thread was detached before attach: current=" + me));
  entry.deinit();
}

}  // namespace
}  // namespace brimlet_plugin
