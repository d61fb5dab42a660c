// Runtimes kept on the GUI thread under handles: direct operations on the run-loop thread,
// posted ones from elsewhere, removal with the runtime dropped before its lease, and a
// runtime that waits in place while other work for the registry is queued.
#include "zorv_qelt_gui/gui_runtime_handle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_loop.h"
#include "test_runtime.h"
#include "zorv_qelt_gui/gui_thread_lease.h"

namespace zorv_qelt_gui {
namespace {

using testing::RuntimeJournal;
using testing::TestRuntimeFactory;
using testing::turn_once;
using testing::turn_until;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::X11Window;

// Messages of the handle's own lines (the lease's lines share the target).
std::vector<std::string> handle_lines(zorv_log::LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& line : testing::take_lines(log, "zorv_qelt_gui::runtime")) {
    if (line.rfind("qelt runtime", 0) == 0) lines.push_back(line);
  }
  return lines;
}

class GuiRuntimeHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lease_.emplace(GuiThreadLease::acquire().value());
    run_loop_.emplace(run_loop::RunLoop::current_local().value());
  }
  void TearDown() override {
    run_loop_.reset();
    lease_.reset();
  }

  GuiRuntimeHandle make() {
    auto parent = ParentWindowHandle::try_from(X11Window{42}).value();
    auto made = GuiRuntimeHandle::create(factory, GuiConfig{}, 800, 600, parent, *run_loop_);
    EXPECT_TRUE(made.ok());
    return *made;
  }
  // Removes the runtime and waits until it is gone.
  void remove(const GuiRuntimeHandle& handle) {
    handle.destroy();
    ASSERT_TRUE(turn_until([&] { return GuiThreadLease::ref_count() == 1; }));
  }

  std::shared_ptr<RuntimeJournal> journal = std::make_shared<RuntimeJournal>();
  TestRuntimeFactory factory{journal};
  zorv_log::LogCapture log;

 private:
  std::optional<GuiThreadLease> lease_;
  std::optional<run_loop::RunLoopLocal> run_loop_;
};

TEST_F(GuiRuntimeHandleTest, OnTheRunLoopThreadOperationsRunAtOnceWithTheRuntimesResult) {
  const GuiRuntimeHandle handle = make();
  const uint64_t n = handle.id();
  EXPECT_EQ(GuiThreadLease::ref_count(), 2u);  // the runtime keeps a lease of its own
  EXPECT_TRUE(handle.set_size(900, 700).ok());
  journal->fail_next.emplace("show", PluginError::message("no \"show\""));
  EXPECT_EQ(handle.show().error(), PluginError::message("no \"show\""));
  EXPECT_EQ(journal->take(), (std::vector<std::string>{"create 800x600 parent=42",
                                                       "1: set_size 900x700", "1: show"}));
  const auto id = std::to_string(n);
  EXPECT_EQ(handle_lines(log),
            (std::vector<std::string>{
                "qelt runtime: acquiring GUI thread lease",
                "qelt runtime: factory returned runtime",
                "qelt runtime " + id + ": inserting runtime on GUI thread",
                "qelt runtime " + id + ": inserted runtime on GUI thread",
                "qelt runtime " + id + ": set_size requested: width=900, height=700",
                "qelt runtime " + id + ": set_size completed: result=Ok(())",
                "qelt runtime " + id + ": show requested",
                "qelt runtime " + id + ": show completed: result=Err(Message(\"no \\\"show\\\"\"))",
            }));
  remove(handle);
}

TEST_F(GuiRuntimeHandleTest, FromOtherThreadsOperationsAreQueuedAndRunInOrder) {
  const GuiRuntimeHandle handle = make();
  journal->take();
  std::thread([&] {
    EXPECT_TRUE(handle.hide().ok());
    EXPECT_TRUE(handle.set_scale(1.5).ok());
  }).join();
  // Always posted, also here: the runtime sees the size on a later turn.
  EXPECT_TRUE(handle.post_set_size(1000, 800).ok());
  EXPECT_TRUE(journal->peek().empty());
  ASSERT_TRUE(turn_until([&] { return journal->peek().size() == 3; }));
  EXPECT_EQ(journal->take(),
            (std::vector<std::string>{"1: hide", "1: set_scale 1.5", "1: set_size 1000x800"}));
  EXPECT_TRUE(log.contains("qelt runtime " + std::to_string(handle.id()) +
                           ": post_set_size completed: result=Ok(())"));
  remove(handle);
}

TEST_F(GuiRuntimeHandleTest, RemovalDropsTheRuntimeBeforeItsLeaseAndLeavesTheHandleInvalid) {
  const GuiRuntimeHandle handle = make();
  const auto id = std::to_string(handle.id());
  uint64_t leases_when_dropped = 0;
  journal->on_line = [&](const std::string& line) {
    if (line == "1: dropped") leases_when_dropped = GuiThreadLease::ref_count();
  };
  handle_lines(log);
  handle.destroy();
  EXPECT_EQ(handle_lines(log), (std::vector<std::string>{"qelt runtime " + id + ": destroy requested",
                                                         "qelt runtime " + id + ": destroy completed"}));
  ASSERT_TRUE(turn_until([&] { return GuiThreadLease::ref_count() == 1; }));
  EXPECT_EQ(leases_when_dropped, 2u);
  EXPECT_EQ(handle_lines(log),
            (std::vector<std::string>{"qelt runtime " + id + ": removing runtime from GUI thread",
                                      "qelt runtime " + id + ": removed runtime from GUI thread"}));

  // Directly: refused without a line of its own. Posted: queued, then skipped.
  EXPECT_EQ(handle.show().error(), PluginError::invalid_state());
  std::thread([&] { EXPECT_TRUE(handle.show().ok()); }).join();
  ASSERT_TRUE(turn_until(
      [&] { return log.contains("qelt runtime " + id + ": show skipped missing runtime"); }));
  // A second removal is harmless.
  log.take();
  handle.destroy();
  ASSERT_TRUE(turn_until(
      [&] { return log.contains("qelt runtime " + id + ": removed runtime from GUI thread"); }));
  EXPECT_EQ(journal->take(), (std::vector<std::string>{"create 800x600 parent=42", "1: dropped"}));
}

// A host that destroys its editors and deinits the plug-in before it turns its loop again.
TEST_F(GuiRuntimeHandleTest, RuntimesWhoseRemovalIsStillQueuedAreDroppedOnRequest) {
  const GuiRuntimeHandle first = make();
  const GuiRuntimeHandle second = make();
  first.destroy();
  EXPECT_EQ(GuiThreadLease::ref_count(), 3u);
  drop_runtimes_left_on_this_thread();
  EXPECT_EQ(GuiThreadLease::ref_count(), 1u);
  EXPECT_EQ(journal->take(), (std::vector<std::string>{"create 800x600 parent=42",
                                                       "create 800x600 parent=42", "1: dropped",
                                                       "2: dropped"}));
  // The queued removal finds nothing left; with nothing kept, a second call does nothing.
  const auto id = std::to_string(first.id());
  ASSERT_TRUE(turn_until(
      [&] { return log.contains("qelt runtime " + id + ": removed runtime from GUI thread"); }));
  drop_runtimes_left_on_this_thread();
  EXPECT_TRUE(journal->take().empty());
  EXPECT_EQ(GuiThreadLease::ref_count(), 1u);
  EXPECT_EQ(second.show().error(), PluginError::invalid_state());
}

TEST_F(GuiRuntimeHandleTest, AFactoryErrorIsReturnedAndItsLeaseReleased) {
  journal->fail_next.emplace("create", PluginError::message("no editor"));
  auto parent = ParentWindowHandle::try_from(X11Window{42}).value();
  auto made = GuiRuntimeHandle::create(factory, GuiConfig{}, 800, 600, parent,
                                       run_loop::RunLoop::current_local().value());
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), PluginError::message("no editor"));
  EXPECT_EQ(GuiThreadLease::ref_count(), 1u);
  EXPECT_TRUE(log.contains("qelt runtime: factory failed: Message(\"no editor\")"));
}

TEST_F(GuiRuntimeHandleTest, WorkQueuedWhileARuntimeWaitsInPlaceRunsAfterIt) {
  const GuiRuntimeHandle handle = make();
  journal->take();
  std::vector<std::string> seen_inside;
  std::optional<zorv_clap_adapter::PluginStatus> reentered;
  // The runtime's show waits in place, turning the run loop, after a hide was posted.
  journal->during_next.emplace("show", [&] {
    std::thread([&] { EXPECT_TRUE(handle.hide().ok()); }).join();
    for (int i = 0; i < 5; ++i) turn_once();
    seen_inside = journal->peek();
    reentered = handle.set_size(1, 1);
  });
  EXPECT_TRUE(handle.show().ok());
  EXPECT_EQ(seen_inside, std::vector<std::string>{"1: show"});
  EXPECT_EQ(reentered, zorv_clap_adapter::PluginStatus(base::err(PluginError::invalid_state())));
  EXPECT_TRUE(log.contains("qelt runtime " + std::to_string(handle.id()) +
                           ": set_size refused: GUI runtime registry in use"));
  ASSERT_TRUE(turn_until([&] { return journal->peek().size() == 2; }));
  EXPECT_EQ(journal->take(), (std::vector<std::string>{"1: show", "1: hide"}));
  remove(handle);
}

}  // namespace
}  // namespace zorv_qelt_gui
