#include "gui/command_dispatcher.h"

#include <thread>

#include <gtest/gtest.h>

#include "async/local_executor.h"
#include "brimlet_core_device/request_kinds.h"
#include "json/parse.h"
#include "json/write.h"
#include "scripted_edit_control.h"
#include "test_device.h"

namespace brimlet_plugin::gui {
namespace {

namespace rq = brimlet_core_device::requests;
using testing::reply;
using testing::ScriptedEditControl;

class CommandDispatcherTest : public ::testing::Test {
 protected:
  // What the page receives: the written answer or the error's "[STATUS] message".
  std::string page_call(std::string_view command_text) {
    auto command = json::parse(command_text, {.positions = false});
    EXPECT_TRUE(command.ok()) << command_text;
    DeviceCommandReply answer = async::block_on(handler.handle_command(std::move(command).value()));
    return answer.ok() ? json::write_compact(*answer) : answer.error().display();
  }

  std::shared_ptr<zorv_core_device::testing::DeviceModel> model = [] {
    auto model = std::make_shared<zorv_core_device::testing::DeviceModel>();
    model->params = {zorv_core_device::testing::numeric_param(3)};
    model->values = {{3, 0.5}};
    return model;
  }();
  std::shared_ptr<ScriptedEditControl> edit = std::make_shared<ScriptedEditControl>();
  BrimletDeviceCommandHandler handler{std::make_shared<zorv_core_device::testing::TestView>(model),
                                      std::make_shared<zorv_core_device::testing::TestOwner>(model),
                                      edit};
};

TEST_F(CommandDispatcherTest, StandardCommandsAnswerBeforeTheProductSet) {
  const std::string answer = page_call(R"({"type":"core.param.list"})");
  EXPECT_NE(answer.find(R"("ok":true)"), std::string::npos) << answer;
  EXPECT_TRUE(edit->sent.empty());
}

TEST_F(CommandDispatcherTest, RefusedCommandsNeverReachTheDevice) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{}", "[INVALID_ARGUMENT] Unsupported Brimlet device command: missing type"},
      {R"({"type":5})", "[INVALID_ARGUMENT] Unsupported Brimlet device command: missing type"},
      {"[1]", "[INVALID_ARGUMENT] Unsupported Brimlet device command: missing type"},
      {R"({"type":"brimlet.Get_monitor"})",
       "[INVALID_ARGUMENT] Unsupported Brimlet device command: brimlet.Get_monitor"},
      {R"({"type":"brimlet.get_monitor "})",
       "[INVALID_ARGUMENT] Unsupported Brimlet device command: brimlet.get_monitor "},
      {R"({"type":"brimlet.get_preset_change_snap_adjust_settings"})",
       "[INVALID_ARGUMENT] Unsupported Brimlet device command: "
       "brimlet.get_preset_change_snap_adjust_settings"},
      {R"({"type":"brimlet.set_telemetry_visible","visible":true})",
       "[INVALID_ARGUMENT] Unsupported Brimlet device command: brimlet.set_telemetry_visible"},
      {R"({"type":"brimlet.apply_preset"})", "[INVALID_ARGUMENT] Preset id must be a string"},
      {R"({"type":"brimlet.set_frame_rate","frame_rate":45})",
       "[INVALID_ARGUMENT] Invalid frame rate: Frame rate must be 30 or 60"},
  };
  for (const auto& [command, page_sees] : cases) EXPECT_EQ(page_call(command), page_sees);
  EXPECT_TRUE(edit->sent.empty());
}

TEST_F(CommandDispatcherTest, AnswersAreRecordsBareValuesOrNull) {
  edit->answer = [](const testing::cdi::DeviceRequest& request) -> testing::Response {
    const std::string_view id = request.request_id;
    if (id == rq::GetFrameRate::kName)
      return reply<rq::GetFrameRate>(brimlet_core_device::settings::BrimletFrameRate::Fps60);
    if (id == rq::SetClipBoundsLink::kName) {
      const bool linked = std::any_cast<rq::SetClipBoundsLink::Payload>(request.payload).linked;
      return reply<rq::SetClipBoundsLink>({linked});
    }
    if (id == rq::ResetIntegratedLoudness::kName) return reply<rq::ResetIntegratedLoudness>({});
    if (id == rq::GenerateSupportFile::kName) {
      return reply<rq::GenerateSupportFile>({"/home/u/.cache/Quorvane/Brimlet Pro/Support/x.zip"});
    }
    if (id == rq::GetTelemetry::kName) return reply<rq::GetTelemetry>({});
    if (id == rq::GetOversampling::kName) {
      return reply<rq::GetOversampling>(
          {{"quality", 8, 16, 8, true, "limiter"}, brimlet_core_device::oversampling_metadata()});
    }
    return testing::Response(base::err(testing::PelvarError(
        testing::StatusCode::InvalidArgument, "Unknown phase mode: linear")));
  };
  EXPECT_EQ(page_call(R"({"type":"brimlet.get_frame_rate"})"), "60");
  EXPECT_EQ(page_call(R"({"type":"brimlet.set_clip_bounds_link","linked":true})"),
            R"({"linked":true})");
  EXPECT_EQ(page_call(R"({"type":"brimlet.reset_integrated_loudness"})"), "null");
  EXPECT_EQ(page_call(R"({"type":"brimlet.generate_support_file"})"),
            R"({"path":"/home/u/.cache/Quorvane/Brimlet Pro/Support/x.zip"})");
  EXPECT_EQ(page_call(R"({"type":"brimlet.get_telemetry","after_seq":4})"),
            R"({"telemetry":null,"visible":false})");
  EXPECT_EQ(std::any_cast<rq::GetTelemetry::Payload>(edit->payloads.back()).after_seq, 4u);
  const std::string oversampling = page_call(R"({"type":"brimlet.get_oversampling"})");
  EXPECT_TRUE(oversampling.starts_with(R"({"metadata":{"custom_factors":[2,8,32,64],)"))
      << oversampling;
  EXPECT_NE(oversampling.find(R"("state":{"adaa_enabled":true,"custom_factor":8,)"
                              R"("effective_factor":16,"filter_order":8,"mode":"quality",)"
                              R"("strict_ceiling":"limiter"}})"),
            std::string::npos)
      << oversampling;
  // The device's own error reaches the page unchanged.
  EXPECT_EQ(page_call(R"({"type":"brimlet.set_phase_mode","phase_mode":"linear"})"),
            "[INVALID_ARGUMENT] Unknown phase mode: linear");
  EXPECT_EQ(edit->sent,
            (std::vector<std::string>{"brimlet.get_frame_rate", "brimlet.set_clip_bounds_link",
                                      "brimlet.reset_integrated_loudness",
                                      "brimlet.generate_support_file", "brimlet.get_telemetry",
                                      "brimlet.get_oversampling", "brimlet.set_phase_mode"}));
}

TEST_F(CommandDispatcherTest, AnswersThatBelongToAnotherRequestAreInternalErrors) {
  edit->answer = [](const testing::cdi::DeviceRequest&) {
    return reply<rq::GetMonitor>({"off", false}, rq::SetMonitorMode::kName);
  };
  EXPECT_EQ(page_call(R"({"type":"brimlet.get_monitor"})"),
            "[INTERNAL] Unexpected response request id: expected brimlet.get_monitor, got "
            "brimlet.set_monitor_mode");
  edit->answer = [](const testing::cdi::DeviceRequest&) {
    return testing::Response(testing::cdi::DeviceResponse{rq::SaveUserPreset::kName, std::any()});
  };
  EXPECT_EQ(page_call(R"({"type":"brimlet.save_user_preset","name":""})"),
            "[INTERNAL] Unexpected response payload for brimlet.save_user_preset");
}

TEST_F(CommandDispatcherTest, AnswerCompletedOnAnotherThreadFinishesTheCommand) {
  edit->deferred = true;
  async::LocalExecutor executor;
  std::optional<DeviceCommandReply> answer;
  executor.spawn(async::Future<base::Unit>(
      [future = handler.handle_command(*json::parse(R"({"type":"brimlet.get_monitor"})")),
       &answer](async::Context& cx) mutable -> async::Poll<base::Unit> {
        auto polled = future.poll(cx);
        if (polled.is_pending()) return async::kPending;
        answer.emplace(std::move(polled).value());
        return base::Unit{};
      }));
  ASSERT_EQ(executor.run_until_stalled(), 1u);
  ASSERT_TRUE(edit->pending_sender.has_value());
  std::thread device([&] {
    edit->pending_sender->send(reply<rq::GetMonitor>({"delta", true}));
  });
  device.join();
  EXPECT_EQ(executor.run_until_stalled(), 0u);
  ASSERT_TRUE(answer.has_value() && answer->ok());
  EXPECT_EQ(json::write_compact(**answer), R"({"loudness_match":true,"mode":"delta"})");
}

}  // namespace
}  // namespace brimlet_plugin::gui
