#include "gui/blocking_request.h"

#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "scripted_edit_control.h"
#include "zorv_qelt_gui/src/gui_thread_tasks.h"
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

// Where a GUI-thread wait may find itself: inside the shell's runtime registry (a runtime's
// hide or drop), inside another run-loop wait, inside an executor the host drives. None of
// them may stop the process; in the first two the run loop must not turn: the device answers
// from its own thread while this thread parks.
TEST(BlockingRequestTest, WaitsThatMustNotTurnTheRunLoopParkInstead) {
  auto guard = run_loop::RunLoop::init();
  ASSERT_TRUE(guard.ok());
  auto local = run_loop::RunLoop::current_local();
  ASSERT_TRUE(local.ok());
  struct Enclosing {
    const char* name;
    bool may_turn;
    std::function<void(const std::function<void()>&)> run;
  };
  const auto run_loop_wait = [&](const std::function<void()>& body) {
    local->block_on(async::Future<base::Unit>([&](async::Context&) -> async::Poll<base::Unit> {
      body();
      return base::Unit{};
    }));
  };
  const auto executor = [](const std::function<void()>& body) {
    async::block_on(async::Future<base::Unit>([&](async::Context&) -> async::Poll<base::Unit> {
      body();
      return base::Unit{};
    }));
  };
  const Enclosing enclosings[] = {
      {"runtime registry", false,
       [](const std::function<void()>& body) {
         zorv_qelt_gui::detail::with_registry([&](auto&) { body(); });
       }},
      {"run-loop wait", false, run_loop_wait},
      {"executor", true, executor},
      {"run-loop wait inside an executor", false,
       [&](const std::function<void()>& body) { executor([&] { run_loop_wait(body); }); }},
  };
  for (const auto& [name, may_turn, enclosing] : enclosings) {
    auto edit = std::make_shared<ScriptedEditControl>();
    edit->deferred = true;
    std::latch sent(1);
    std::thread device([&] {
      sent.wait();
      edit->pending_sender->send(reply<rq::SetTelemetryVisible>({}));
    });
    bool turned = false;
    local->schedule(std::chrono::nanoseconds(0), [&] { turned = true; }).detach();
    std::optional<BlockingOutcome<rq::SetTelemetryVisible>> outcome;
    enclosing([&] {
      auto request = send_device_request<rq::SetTelemetryVisible>(edit, {true});
      using Reply = DeviceReply<rq::SetTelemetryVisible>;
      outcome = block_on_device_request<rq::SetTelemetryVisible>(async::Future<Reply>(
          [&request, &sent, counted = false](async::Context& cx) mutable -> async::Poll<Reply> {
            auto polled = request.poll(cx);
            if (!counted) {
              counted = true;
              sent.count_down();
            }
            return polled;
          }));
    });
    device.join();
    ASSERT_TRUE(outcome.has_value()) << name;
    ASSERT_TRUE(outcome->ok()) << name;
    EXPECT_TRUE(outcome->value().ok()) << name;
    if (!may_turn) {
      EXPECT_FALSE(turned) << name;
    }
    // Lets the scheduled callback run before the next case.
    local->block_on(async::ready(base::Unit{}));
  }
}

}  // namespace
}  // namespace brimlet_plugin::gui
