#include "brimlet_core_device/edit_control.h"

#include <gtest/gtest.h>

#include "async/local_executor.h"
#include "brimlet_core_device/request_envelope.h"
#include "brimlet_core_device/request_kinds.h"
#include "device_fixture.h"
#include "outcome.h"

namespace brimlet_core_device {
namespace {

using core_device_interface::ParamValueChanged;
using core_device_interface::ParamValueInput;
using fixtures::describe_all;
using fixtures::outcome;

class EditControlTest : public fixtures::DeviceTest {};

TEST_F(EditControlTest, EditorValuesAreStoredByTheRuleAndEchoedToHostAndEditor) {
  struct Case {
    uint32_t id;
    ParamValueInput value;
    std::string text;
    double stored;
  };
  const Case cases[] = {
      {5, 1.3, "0.0 dB", 1.0},                      // Ceiling clamps
      {2, std::string("on"), "On", 1.0},            // Bypass from text
      {4, std::string(" -6 dB "), "-6.0 dB", 0.75},  // Clean Below from text
      {3, 0.5, "50 %", 0.5},                        // Dry/Wet
      {7, 0.49, "Off", 0.0},                        // Inflate Enable snaps
      {9, 0.7, "+40", 0.7},                         // Curve
  };
  for (const auto& c : cases) {
    auto built = make_device();
    auto edit = built.device->edit_control();
    auto answer = edit->set_param_value(c.id, c.value);
    ASSERT_TRUE(answer.ok()) << c.id;
    EXPECT_EQ(answer->text, c.text);
    EXPECT_EQ(answer->value, c.stored);
    EXPECT_EQ(*built.device->realtime_view()->param_base_value(c.id), c.stored);

    auto sent = built.sink->take();
    ASSERT_EQ(sent.size(), 1u) << c.id;
    const auto& changed = std::get<ParamValueChanged>(sent[0]);
    EXPECT_EQ(changed.param_id, c.id);
    EXPECT_EQ(changed.text, c.text);
    EXPECT_EQ(changed.value, c.stored);
    EXPECT_EQ(changed.second_text, std::nullopt);
    EXPECT_TRUE(changed.notify_host);
  }
}

TEST_F(EditControlTest, RefusedEditsStoreAndSendNothing) {
  auto built = make_device();
  auto edit = built.device->edit_control();
  struct Case {
    std::string got, expected;
  };
  const Case cases[] = {
      {outcome(edit->set_param_value(4, std::string("loud"))),
       "INVALID_ARGUMENT: Invalid Clean Below dB value"},
      {outcome(edit->set_param_value(2, std::string("yes"))),
       "INVALID_ARGUMENT: Invalid Bypass choice: yes"},
      {outcome(edit->set_param_value(10, 0.5)), "INVALID_ARGUMENT: Unknown parameter id: 10"},
      {outcome(edit->set_param_value(10, std::string("1"))),
       "INVALID_ARGUMENT: Unknown parameter id: 10"},
      {outcome(edit->begin_param_gesture(10)), "INVALID_ARGUMENT: Unknown parameter id: 10"},
      {outcome(edit->end_param_gesture(4294967295u)),
       "INVALID_ARGUMENT: Unknown parameter id: 4294967295"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(*built.device->realtime_view()->param_base_value(4), 0.875);
  EXPECT_EQ(*built.device->realtime_view()->param_base_value(2), 0.0);
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(EditControlTest, AGestureFramesItsValues) {
  auto built = make_device();
  auto edit = built.device->edit_control();
  ASSERT_TRUE(edit->begin_param_gesture(6).ok());
  ASSERT_TRUE(edit->set_param_value(6, 0.25).ok());
  ASSERT_TRUE(edit->set_param_value(6, std::string("30 %")).ok());
  ASSERT_TRUE(edit->end_param_gesture(6).ok());
  EXPECT_EQ(describe_all(built.sink->take()),
            (std::vector<std::string>{"begin 6", "value 6 25 % host", "value 6 30 % host", "end 6"}));
}

// Counts how often a payload is destroyed, so that a request's payload is seen released once.
struct CountedPayload {
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

TEST_F(EditControlTest, AnUnknownRequestIsUnsupportedAndReleasesItsPayload) {
  auto built = make_device();
  auto edit = built.device->edit_control();
  CountedPayload payload;
  std::weak_ptr<int> watch = payload.alive;

  auto future = edit->handle_request(core_device_interface::DeviceRequest{
      "brimlet.set_phase_modes", std::any(std::move(payload)), typeid(void)});
  EXPECT_FALSE(watch.expired());  // nothing runs before the first poll

  async::LocalExecutor executor;
  auto result = executor.block_on(std::move(future));
  EXPECT_EQ(outcome(result),
            "UNIMPLEMENTED: Device request brimlet.set_phase_modes is not supported by "
            "BrimletEditControl");
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(built.shared().controls->phase_mode(), PhaseMode::LinearPhase);
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(EditControlTest, ARequestOutlivesItsEditControlAndDevice) {
  async::Future<base::Result<core_device_interface::DeviceResponse, pelvar_error::PelvarError>>
      future;
  std::weak_ptr<BrimletDeviceShared> shared;
  {
    auto built = make_device();
    shared = built.device->shared();
    future = built.device->edit_control()->handle_request(
        requests::into_device_request<requests::GetPhaseMode>({}));
  }
  // The editor closed and the instance went away; the future still holds what it needs.
  EXPECT_FALSE(shared.expired());
  async::LocalExecutor executor;
  auto reply = requests::from_device_response<requests::GetPhaseMode>(
      std::move(executor.block_on(std::move(future))).value());
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->value, "linear_phase");
  EXPECT_TRUE(shared.expired());
}

TEST_F(EditControlTest, EachCallGivesANewEditControlOnTheSameState) {
  auto built = make_device();
  auto a = built.device->edit_control();
  auto b = built.device->edit_control();
  EXPECT_NE(a, b);
  ASSERT_TRUE(a->set_param_value(0, 0.25).ok());
  EXPECT_EQ(*built.device->realtime_view()->param_base_value(0), 0.25);
  EXPECT_EQ(built.device->render_control(), nullptr);
}

}  // namespace
}  // namespace brimlet_core_device
