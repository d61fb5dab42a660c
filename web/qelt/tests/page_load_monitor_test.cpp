#include "qelt/page_load_monitor.h"

#include <gtest/gtest.h>

#include "zorv_log/log_capture.h"

namespace qelt {
namespace {

using sylk::PageLoadEvent;

TEST(PageLoadMonitor, FollowsTheLastEventAndLogsEachChange) {
  zorv_log::LogCapture log;
  PageLoadMonitor monitor;
  PageLoadMonitor watcher = monitor;  // copies share the state
  EXPECT_EQ(watcher.state(), PageLoadState::NotStarted);

  monitor.record(PageLoadEvent::Started);
  monitor.record(PageLoadEvent::Finished);
  EXPECT_EQ(watcher.state(), PageLoadState::Finished);
  monitor.record(PageLoadEvent::Started);  // a new navigation after the first page finished
  EXPECT_EQ(watcher.state(), PageLoadState::Started);

  std::vector<zorv_log::CapturedRecord> records = log.take();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].level, zorv_log::Level::Info);
  EXPECT_EQ(records[0].target, "qelt::page_load");
  EXPECT_EQ(records[0].message, "WebView page load state: Started");
  EXPECT_EQ(records[1].message, "WebView page load state: Finished");

  PageLoadMonitor fresh;
  fresh.record(PageLoadEvent::Finished);  // no Started before it
  EXPECT_EQ(fresh.state(), PageLoadState::Finished);
}

TEST(PageLoadMonitor, StillChangesStateWhenInfoLinesAreFilteredOut) {
  zorv_log::LogCapture log;
  zorv_log::Level before = zorv_log::max_level();
  zorv_log::set_max_level(zorv_log::Level::Warn);
  PageLoadMonitor monitor;
  monitor.record(PageLoadEvent::Started);
  zorv_log::set_max_level(before);
  EXPECT_EQ(monitor.state(), PageLoadState::Started);
  EXPECT_TRUE(log.take().empty());
}

}  // namespace
}  // namespace qelt
