// Pinning the GUI thread: leases are counted on one thread, which joins the run loop once;
// other threads are turned away while it holds any; a lease dropped elsewhere is released
// on the owner thread, or counted off directly when it can no longer get there.
#include "zorv_qelt_gui/gui_thread_lease.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_id.h"
#include "host_loop.h"
#include "run_loop/run_loop.h"

namespace zorv_qelt_gui {
namespace {

using testing::take_lines;
using testing::turn_until;
using zorv_clap_adapter::PluginError;

constexpr std::string_view kTarget = "zorv_qelt_gui::runtime";

TEST(GuiThreadLease, OneThreadHoldsEveryLeaseAndJoinsTheRunLoopOnce) {
  zorv_log::LogCapture log;
  const std::string me = base::current_thread_id_text();
  std::optional<GuiThreadLease> first(GuiThreadLease::acquire().value());
  std::optional<GuiThreadLease> second(GuiThreadLease::acquire().value());
  EXPECT_TRUE(run_loop::RunLoop::is_run_loop_thread());
  EXPECT_EQ(GuiThreadLease::ref_count(), 2u);
  EXPECT_EQ(GuiThreadLease::owner(), base::current_thread_number());

  second.reset();
  EXPECT_TRUE(run_loop::RunLoop::is_initialized());
  EXPECT_EQ(GuiThreadLease::owner(), base::current_thread_number());
  first.reset();
  // The one run-loop guard went with the last lease.
  EXPECT_FALSE(run_loop::RunLoop::is_initialized());
  EXPECT_EQ(GuiThreadLease::owner(), std::nullopt);
  EXPECT_EQ(take_lines(log, kTarget),
            (std::vector<std::string>{
                "qelt GUI thread lease: acquire requested on thread " + me,
                "qelt GUI thread lease: acquired on thread " + me + "; ref_count=1",
                "qelt GUI thread lease: acquire requested on thread " + me,
                "qelt GUI thread lease: acquired on thread " + me + "; ref_count=2",
                "qelt GUI thread lease: dropping on thread " + me,
                "qelt GUI thread lease: released on thread " + me + "; ref_count=1",
                "qelt GUI thread lease: dropping on thread " + me,
                "qelt GUI thread lease: released on thread " + me + "; ref_count=0",
                "qelt GUI thread lease: owner cleared",
            }));
}

TEST(GuiThreadLease, OtherThreadsAreTurnedAwayUntilTheOwnerLetsGo) {
  zorv_log::LogCapture log;
  const std::string me = base::current_thread_id_text();
  std::optional<GuiThreadLease> held(GuiThreadLease::acquire().value());
  std::string other;
  std::thread([&] {
    other = base::current_thread_id_text();
    auto refused = GuiThreadLease::acquire();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), PluginError::unsupported_host_gui_threading_model());
  }).join();
  EXPECT_TRUE(log.contains("qelt GUI thread lease: rejecting thread " + other + "; owner is " + me));
  EXPECT_EQ(GuiThreadLease::ref_count(), 1u);

  held.reset();
  std::thread([] {
    auto taken = GuiThreadLease::acquire();
    ASSERT_TRUE(taken.ok());
    EXPECT_TRUE(run_loop::RunLoop::is_run_loop_thread());
  }).join();
  EXPECT_EQ(GuiThreadLease::ref_count(), 0u);
}

TEST(GuiThreadLease, NoLeaseWhenTheRunLoopRunsOnAnotherThread) {
  zorv_log::LogCapture log;
  auto guard = run_loop::RunLoop::init();
  ASSERT_TRUE(guard.ok());
  std::thread([] {
    auto refused = GuiThreadLease::acquire();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), PluginError::unsupported_host_gui_threading_model());
  }).join();
  EXPECT_TRUE(log.contains("qelt GUI thread lease: RunLoop::init failed"));
  EXPECT_EQ(GuiThreadLease::owner(), std::nullopt);
  EXPECT_EQ(GuiThreadLease::ref_count(), 0u);
}

TEST(GuiThreadLease, ALeaseDroppedElsewhereIsReleasedOnTheOwnerThread) {
  zorv_log::LogCapture log;
  const std::string me = base::current_thread_id_text();
  std::optional<GuiThreadLease> keep(GuiThreadLease::acquire().value());
  std::optional<GuiThreadLease> lease(GuiThreadLease::acquire().value());
  std::string other;
  std::thread([&] {
    other = base::current_thread_id_text();
    lease.reset();
  }).join();
  EXPECT_TRUE(log.contains("qelt GUI thread lease: dispatching release from thread " + other +
                           " to owner " + me));
  EXPECT_EQ(GuiThreadLease::ref_count(), 2u);
  ASSERT_TRUE(turn_until([] { return GuiThreadLease::ref_count() == 1; }));
  EXPECT_TRUE(log.contains("qelt GUI thread lease: released on thread " + me + "; ref_count=1"));
}

TEST(GuiThreadLease, AReleaseThatCannotReachTheOwnerIsCountedOffDirectly) {
  zorv_log::LogCapture log;
  // The owner thread ends while one of its leases lives on elsewhere: its run loop goes with
  // it, so the release cannot be posted there any more.
  std::optional<GuiThreadLease> orphan;
  std::thread([&] { orphan.emplace(GuiThreadLease::acquire().value()); }).join();
  EXPECT_FALSE(run_loop::RunLoop::is_initialized());
  orphan.reset();
  EXPECT_TRUE(log.contains("qelt GUI thread lease: failed to release on owner thread"));
  EXPECT_EQ(GuiThreadLease::ref_count(), 0u);
  EXPECT_EQ(GuiThreadLease::owner(), std::nullopt);
  // The GUI thread is free again.
  auto next = GuiThreadLease::acquire();
  EXPECT_TRUE(next.ok());
}

}  // namespace
}  // namespace zorv_qelt_gui
