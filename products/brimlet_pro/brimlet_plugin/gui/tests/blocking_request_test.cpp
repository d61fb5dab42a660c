#include "gui/blocking_request.h"

#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "scripted_edit_control.h"
#include "zorv_log/log_capture.h"

namespace brimlet_plugin::gui {
namespace {

namespace rq = brimlet_core_device::requests;
using testing::reply;
using testing::ScriptedEditControl;

TEST(BlockingRequestTest, SendsTheEditorsRequestsAndLogsNothingOnSuccess) {
  zorv_log::LogCapture capture;
  auto edit = std::make_shared<ScriptedEditControl>();
  edit->answer = [](const testing::cdi::DeviceRequest& request) -> testing::Response {
    if (request.request_id == rq::SetMonitorMode::kName) {
      EXPECT_EQ(std::any_cast<rq::SetMonitorMode::Payload>(request.payload).mode, "off");
      return reply<rq::SetMonitorMode>({"off", false});
    }
    EXPECT_FALSE(std::any_cast<rq::SetTelemetryVisible::Payload>(request.payload).visible);
    return reply<rq::SetTelemetryVisible>({});
  };
  // No run loop here: the requests run on the local executor of this thread.
  request_telemetry_visible(edit, false);
  release_brimlet_monitor(edit);
  EXPECT_EQ(edit->sent, (std::vector<std::string>{"brimlet.set_telemetry_visible",
                                                  "brimlet.set_monitor_mode"}));
  EXPECT_TRUE(capture.take().empty());
}

TEST(BlockingRequestTest, DeviceFinishingOnAnotherThreadReleasesTheRunLoopWait) {
  auto guard = run_loop::RunLoop::init();
  ASSERT_TRUE(guard.ok());
  zorv_log::LogCapture capture;
  auto edit = std::make_shared<ScriptedEditControl>();
  edit->deferred = true;
  // The device thread answers once the request is in flight, while this thread waits in
  // the run loop.
  std::latch sent(1);
  std::thread device([&] {
    sent.wait();
    edit->pending_sender->send(reply<rq::SetMonitorMode>({"off", false}));
  });
  auto request = send_device_request<rq::SetMonitorMode>(edit, {"off"});
  using Reply = DeviceReply<rq::SetMonitorMode>;
  auto outcome = block_on_device_request<rq::SetMonitorMode>(async::Future<Reply>(
      [&request, &sent, counted = false](async::Context& cx) mutable -> async::Poll<Reply> {
        auto polled = request.poll(cx);
        if (!counted) {
          counted = true;
          sent.count_down();
        }
        return polled;
      }));
  device.join();
  ASSERT_TRUE(outcome.ok());
  ASSERT_TRUE(outcome.value().ok());
  EXPECT_EQ(outcome.value().value().mode, "off");
  EXPECT_TRUE(capture.take().empty());
}

TEST(BlockingRequestTest, FailuresEndInOneWarnLine) {
  zorv_log::LogCapture capture;
  auto refuse = [](const testing::cdi::DeviceRequest&) {
    return testing::Response(
        base::err(testing::PelvarError(testing::StatusCode::InvalidArgument, "no")));
  };
  auto edit = std::make_shared<ScriptedEditControl>();
  edit->answer = refuse;
  request_telemetry_visible(edit, true);
  edit->answer = [](const testing::cdi::DeviceRequest&) {
    return reply<rq::GetMonitor>({"off", false}, rq::GetMonitor::kName);
  };
  release_brimlet_monitor(edit);
  report_telemetry_visible(base::err(run_loop::Error::NotInitialized));
  report_monitor_release(base::err(run_loop::Error::NotInitialized));

  const std::string not_initialized(run_loop::error_text(run_loop::Error::NotInitialized));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"brimlet_pro_plugin::gui::device_request",
       "failed to update Brimlet telemetry visibility: [INVALID_ARGUMENT] no"},
      {"brimlet_pro_plugin::gui::editor",
       "failed to release Brimlet monitor: [INTERNAL] Unexpected response request id: expected "
       "brimlet.set_monitor_mode, got brimlet.get_monitor"},
      {"brimlet_pro_plugin::gui::device_request",
       "failed to wait for Brimlet telemetry visibility: " + not_initialized},
      {"brimlet_pro_plugin::gui::editor",
       "failed to wait for Brimlet monitor release: " + not_initialized},
  };
  std::vector<std::pair<std::string, std::string>> logged;
  for (const auto& record : capture.take()) {
    EXPECT_EQ(record.level, zorv_log::Level::Warn);
    logged.emplace_back(record.target, record.message);
  }
  EXPECT_EQ(logged, expected);
}

}  // namespace
}  // namespace brimlet_plugin::gui
