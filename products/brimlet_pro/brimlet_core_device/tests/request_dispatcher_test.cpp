#include <gtest/gtest.h>

#include <semaphore>

#include "brimlet_core_device/edit_control.h"
#include "brimlet_core_device/request_kinds.h"
#include "counted.h"
#include "outcome.h"
#include "pelvar_worker_pool/pool.h"
#include "send_request.h"

namespace brimlet_core_device {
namespace {

namespace rq = requests;
using core_device_interface::DeviceRequest;
using fixtures::describe_all;
using fixtures::outcome;
using fixtures::send_request;

class RequestDispatcherTest : public fixtures::DeviceTest {};

using fixtures::Counted;

TEST_F(RequestDispatcherTest, NamesAreComparedExactlyAndAnUnknownOneReleasesItsPayloadOnce) {
  auto built = make_device();
  for (std::string_view id :
       {"brimlet.get_phase_modeX", "Brimlet.get_phase_mode", "brimlet.get_phase_mode ", ""}) {
    Counted::destroyed = 0;
    auto future = built.device->edit_control()->handle_request(
        DeviceRequest{id, Counted{}, typeid(PhaseModeState)});
    EXPECT_EQ(Counted::destroyed, 0) << "nothing runs before the first poll";
    EXPECT_EQ(
        outcome(async::block_on(std::move(future))),
        fmt::format("UNIMPLEMENTED: Device request {} is not supported by BrimletEditControl", id));
    EXPECT_EQ(Counted::destroyed, 1) << id;
  }
  auto refused = async::block_on(built.device->edit_control()->handle_request(
      DeviceRequest{"brimlet.get_phase_modeX", {}, typeid(PhaseModeState)}));
  EXPECT_EQ(refused.error().display(),
            "[UNIMPLEMENTED] Device request brimlet.get_phase_modeX is not supported by "
            "BrimletEditControl");
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(RequestDispatcherTest, ARefusedPayloadRunsNoHandler) {
  auto built = make_device();
  DeviceRequest request = rq::into_device_request<rq::GetPhaseMode>({});
  request.request_id = rq::SetPhaseMode::kName;
  auto result = async::block_on(built.device->edit_control()->handle_request(std::move(request)));
  EXPECT_EQ(outcome(result), "INTERNAL: Unexpected request payload for brimlet.set_phase_mode");
  EXPECT_EQ(outcome(send_request<rq::SetPhaseMode>(built, {"minimum"})),
            "INVALID_ARGUMENT: Unknown phase mode: minimum");
  EXPECT_EQ(built.shared().controls->phase_mode(), PhaseMode::LinearPhase);
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(RequestDispatcherTest, DeviceSettingsAnnounceOnlyRealChangesAndRefusalsStoreNothing) {
  auto built = make_device();
  const OversamplingSettings before = read_oversampling_settings(*built.shared().controls);
  rq::SetOversampling::Payload custom{.mode = "custom", .custom_factor = 4};
  EXPECT_EQ(outcome(send_request<rq::SetOversampling>(built, custom)),
            "INVALID_ARGUMENT: Unknown custom oversampling factor: 4");
  EXPECT_EQ(read_oversampling_settings(*built.shared().controls), before);

  // The settings in force, asked for again: answered, and nothing announced.
  const auto state = send_request<rq::GetOversampling>(built)->state;
  rq::SetOversampling::Payload same{.mode = std::string(state.mode),
                                    .custom_factor = state.custom_factor,
                                    .filter_order = state.filter_order,
                                    .adaa_enabled = state.adaa_enabled,
                                    .strict_ceiling = std::string(state.strict_ceiling)};
  EXPECT_EQ(send_request<rq::SetOversampling>(built, same)->state, state);
  EXPECT_EQ(send_request<rq::SetPhaseMode>(built, {"linear_phase"})->value, "linear_phase");
  EXPECT_FALSE(send_request<rq::SetClipBoundsLink>(built, {false})->linked);
  EXPECT_TRUE(built.sink->take().empty());

  EXPECT_TRUE(send_request<rq::SetClipBoundsLink>(built, {true})->linked);
  EXPECT_EQ(send_request<rq::SetPhaseMode>(built, {"minimum_phase"})->value, "minimum_phase");
  // A phase change is followed by the latency re-check (the figure is the latency rule's).
  auto sent = describe_all(built.sink->take());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], "property brimlet.clip-bounds-link");
  EXPECT_EQ(sent[1], "property brimlet.phase-mode");
  EXPECT_EQ(sent[2].rfind("latency ", 0), 0u);
}

TEST_F(RequestDispatcherTest, SetTelemetryVisibleCountsOnlyRealChanges) {
  auto built = make_device();
  auto& telemetry = *built.shared().telemetry;
  const uint64_t start = telemetry.collection_word();
  for (bool visible : {true, true, false, false}) {
    ASSERT_TRUE(send_request<rq::SetTelemetryVisible>(built, {visible}).ok());
  }
  EXPECT_EQ(telemetry.collection_word(), start + 2);
  EXPECT_FALSE(send_request<rq::GetTelemetry>(built, {})->visible);

  const uint64_t resets = telemetry.loudness_reset_counter();
  ASSERT_TRUE(send_request<rq::ResetIntegratedLoudness>(built).ok());
  EXPECT_EQ(telemetry.loudness_reset_counter(), resets + 1);
}

// Wakes by releasing a semaphore, so a test can wait for the wake-up without sleeping.
struct SemaphoreWake final : async::WakeTarget {
  std::counting_semaphore<> woken{0};
  void wake() override { woken.release(); }
};

using RequestOutcome =
    base::Result<core_device_interface::DeviceResponse, pelvar_error::PelvarError>;

// A product-page request polled once while its launch is held inside the launcher.
struct HeldJobRequest {
  explicit HeldJobRequest(const fixtures::DeviceTest::Built& built)
      : future(built.device->edit_control()->handle_request(
            rq::into_device_request<rq::OpenProductPage>({}))) {
    built.launcher->hold();
    EXPECT_TRUE(poll().is_pending());
    built.launcher->wait_until_entered();
  }
  async::Poll<RequestOutcome> poll() {
    async::Waker waker(target);
    async::Context cx(waker);
    return future.poll(cx);
  }

  std::shared_ptr<SemaphoreWake> target = std::make_shared<SemaphoreWake>();
  async::Future<RequestOutcome> future;
};

TEST_F(RequestDispatcherTest, AJobRequestStaysPendingUntilItsJobEnds) {
  auto built = make_device();
  HeldJobRequest request(built);
  // Polled again before the job woke it: still waiting, and nothing is started twice.
  EXPECT_TRUE(request.poll().is_pending());
  EXPECT_EQ(built.launcher->launches().size(), 1u);

  built.launcher->release();
  request.target->woken.acquire();
  auto ready = request.poll();
  ASSERT_TRUE(ready.is_ready());
  EXPECT_EQ(outcome(rq::from_device_response<rq::OpenProductPage>(
                std::move(std::move(ready).value()).value())),
            "ok");
}

TEST_F(RequestDispatcherTest, DroppingAWaitingRequestReleasesItsJob) {
  // Held here so that letting the job handle go does not shut the pool down.
  auto pool = pelvar_worker_pool::Pool::shared();
  auto built = make_device();
  auto request = std::make_unique<HeldJobRequest>(built);
  auto target = request->target;
  request.reset();
  // Nothing holds the poller's waker any more: the job's end will wake nobody.
  EXPECT_EQ(target.use_count(), 1);
  built.launcher->release();
  pool.reset();
  // Every job has ended (the launch has returned) and its worker is gone.
  ASSERT_EQ(pelvar_worker_pool::settle_jobs(std::chrono::seconds(20), {}), 0u);
  EXPECT_EQ(target.use_count(), 1);
}

}  // namespace
}  // namespace brimlet_core_device
