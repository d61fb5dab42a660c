/*
 * Tests how parameter values are read from a device and pushed to its editor, and how closing the
 * editor cleans up. A snapshot lists the parameters through the owner and reads their values
 * through the view. The timer takes such snapshots on the run loop and sends them through the hub,
 * so a test has to turn the loop itself before anything happens. Closing uses the hub's record of
 * open gestures to end them through the edit control.
 */
#include "zorv_core_device/param_snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core_foundation/run_loop.h"
#include "json/write.h"
#include "recording_subscriber.h"
#include "test_device.h"
#include "zorv_log/log_capture.h"

namespace zorv_core_device {
namespace {

using testing::DeviceModel;
using namespace std::chrono_literals;

using Subscriber = testing::RecordingSubscriber;

class ParamSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto guard = run_loop::RunLoop::init();
    ASSERT_TRUE(guard.ok());
    // The guard is kept for the whole test, as the timers are started with its local() handle.
    guard_.emplace(std::move(guard).value());
  }

  // Turns the loop until `done` holds; false after a generous safety limit.
  static bool turn_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // Runs for at most 0.05 s before the condition is checked again, so the limit above is
      // noticed even when nothing happens on the loop.
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true);
    }
    return true;
  }
  // Turns the loop for about `span`.
  static void turn_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end)
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true);
  }

  std::shared_ptr<DeviceModel> model = std::make_shared<DeviceModel>();
  std::shared_ptr<testing::TestOwner> owner = std::make_shared<testing::TestOwner>(model);
  std::shared_ptr<testing::TestView> view = std::make_shared<testing::TestView>(model);
  std::shared_ptr<CoreDeviceGuiNotificationHub> hub =
      std::make_shared<CoreDeviceGuiNotificationHub>();
  std::optional<run_loop::RunLoopGuard> guard_;
};

TEST_F(ParamSnapshotTest, ValuesAreClampedIntoTheUnitRangeAndUnreadableOnesLeftOut) {
  model->params = {testing::numeric_param(0),  testing::numeric_param(1), testing::numeric_param(2),
                   testing::numeric_param(3),  testing::numeric_param(4), testing::numeric_param(5),
                   testing::choice_param(6, 3)};
  // Each id is one case: above the range, below it, infinite, not a number, and plainly valid.
  model->values = {{0, 1.2},
                   {1, -0.5},
                   {2, std::numeric_limits<double>::infinity()},
                   {3, std::nan("")},
                   {4, 0.25},
                   // 5 has no value: the view refuses it.
                   {6, 1.0}};
  auto values = snapshot_param_values(*owner, *view);
  ASSERT_TRUE(values.ok());
  // 1.2 becomes 1.0 and -0.5 becomes 0.0. Infinity is not clamped to 1.0 but sent as 0.0, like
  // NaN. Parameter 5 is missing from the list without failing the whole snapshot.
  EXPECT_EQ(
      json::write_compact(json::Value(*values)),
      R"([{"param_id":0,"value":1.0},{"param_id":1,"value":0.0},{"param_id":2,"value":0.0},)"
      R"({"param_id":3,"value":0.0},{"param_id":4,"value":0.25},{"param_id":6,"value":1.0}])");

  // A failed list is different from a failed value: there is nothing to send, so the error is
  // returned.
  model->list_params_error = pelvar_error::StatusCode::Internal;
  auto failed = snapshot_param_values(*owner, *view);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "[INTERNAL] no");
}

TEST_F(ParamSnapshotTest, TheTimerPushesWhileStartedAndIsSilentWhileStopped) {
  model->params = {testing::numeric_param(3)};
  model->values = {{3, 1.5}};
  Subscriber page, errors;
  ASSERT_TRUE(hub->subscribe_device_events(page.sender()).ok());
  ASSERT_TRUE(hub->subscribe_backend_errors(errors.sender()).ok());
  ParamSnapshotTimer timer(16ms, owner, view, hub);
  EXPECT_FALSE(timer.is_started());

  timer.start(guard_->local());
  timer.start(guard_->local());  // already running: still one timer
  EXPECT_TRUE(turn_until([&] { return page.got->size() >= 3; }));
  EXPECT_EQ(
      page.got->front(),
      R"({"payload":{"type":"param-values","values":[{"param_id":3,"value":1.0}]},"type":"parameter"})");
  // Identical snapshots are sent all the same.
  EXPECT_EQ((*page.got)[1], page.got->front());

  timer.stop();
  EXPECT_FALSE(timer.is_started());
  const size_t stopped_at = page.got->size();
  // Several 16 ms periods fit into this span, so a timer still running would have added messages.
  turn_for(100ms);
  EXPECT_EQ(page.got->size(), stopped_at);

  // A list that cannot be read is one backend error, however often the timer fires.
  model->list_params_error = pelvar_error::StatusCode::Internal;
  // A failing snapshot sends nothing to the page, so the number of list queries is what shows that
  // the timer has fired.
  const int queries_before = model->param_list_queries;
  timer.start(guard_->local());
  ASSERT_TRUE(turn_until([&] { return model->param_list_queries >= queries_before + 3; }));
  EXPECT_EQ(page.got->size(), stopped_at);
  EXPECT_EQ(*errors.got, std::vector<std::string>{
                             R"({"code":"gui.param_snapshot_failed","message":"[INTERNAL] no",)"
                             R"("type":"pelvar.backend_error.v1"})"});
  model->list_params_error.reset();
  // The timer keeps running through the failures and pushes again once the list can be read,
  // without a new start.
  EXPECT_TRUE(turn_until([&] { return page.got->size() > stopped_at; }));
}

TEST_F(ParamSnapshotTest, ClosingEndsEachGestureLeftOpenOnceAndDropsTheSubscribers) {
  zorv_log::LogCapture capture;
  model->values = {{5, 0.5}};  // 9 is unknown to the edit control
  testing::TestEditControl edit(model);
  // Three gestures begin and 7 is ended normally, which leaves 5 and 9 open for the close.
  hub->param_gesture_began(5);
  hub->param_gesture_began(9);
  hub->param_gesture_began(7);
  hub->param_gesture_ended(7);
  Subscriber page;
  ASSERT_TRUE(hub->subscribe_device_events(page.sender()).ok());

  close_device_editor(*hub, edit);
  std::vector<std::string> edits = model->edits;
  // Sorted because the order in which open gestures are ended is not part of what is tested.
  std::sort(edits.begin(), edits.end());
  // The refusal for 9 is logged, and 5 is ended all the same.
  EXPECT_EQ(edits, (std::vector<std::string>{"end 5", "end 9"}));
  EXPECT_TRUE(
      capture.contains("failed to end parameter gesture 9: [NOT_FOUND] unknown parameter id"));
  hub->notify_param_values({CoreDeviceGuiNotificationHub::param_value_to_json(5, 0.5)});
  EXPECT_TRUE(page.got->empty());

  // Nothing is left to end.
  close_device_editor(*hub, edit);
  // Still two edits: gesture 9 was forgotten as well, although ending it failed, so it is not
  // tried again.
  EXPECT_EQ(model->edits.size(), 2u);
}

}  // namespace
}  // namespace zorv_core_device
