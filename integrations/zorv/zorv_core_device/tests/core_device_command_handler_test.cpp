#include "zorv_core_device/core_device_command_handler.h"

#include <gtest/gtest.h>

#include "async/local_executor.h"
#include "json/parse.h"
#include "json/write.h"
#include "quorvane_gui_bridge/bridge_adaptors.h"
#include "test_device.h"
#include "zorv_core_device/gui_command_requests.h"

namespace zorv_core_device {
namespace {

using testing::DeviceModel;

// A page's "execute_device_command" arguments on their way to the standard handler: the
// request argument is read, its command handed to the handler and the outcome shown as the
// page receives it.
TEST(StandardCoreDeviceCommandHandler, AnswersStandardCommandsAndRefusesEveryOtherCommand) {
  auto model = std::make_shared<DeviceModel>();
  model->values = {{3, 0.5}};
  std::shared_ptr<CoreDeviceCommandHandler> handler = create_standard_core_device_command_handler(
      std::make_shared<testing::TestOwner>(model), std::make_shared<testing::TestView>(model),
      std::make_shared<testing::TestEditControl>(model));

  const auto page_call = [&](std::string_view args_text) -> std::string {
    auto args = json::parse(args_text, {.positions = false});
    if (!args.ok()) return "unparsable test input";
    auto request = quorvane_gui_bridge::bridge_argument<ExecuteCommandRequest>(*args, "request");
    if (!request.ok()) return json::write_compact(request.error());
    DeviceCommandReply reply = async::block_on(handler->handle_command(request->command));
    return reply.ok() ? json::write_compact(*reply) : reply.error().display();
  };

  EXPECT_EQ(page_call(R"({"request":{"command":{"type":"core.param_edit.value","param_id":3}}})"),
            "[INVALID_ARGUMENT] missing parameter value");
  EXPECT_EQ(page_call(R"({"request":{"command":{"type":"core.param.value.get","param_id":3}}})"),
            R"({"ok":true,"text":"0.500000","value":0.5})");
  EXPECT_EQ(page_call(R"({"request":{"command":{"type":"brimlet.set_phase_mode"}}})"),
            "[UNIMPLEMENTED] Custom core device command is not handled");
  EXPECT_EQ(page_call(R"({"request":{"command":null}})"),
            "[UNIMPLEMENTED] Custom core device command is not handled");
  EXPECT_EQ(page_call(R"({"command":{"type":"core.param.list"}})"),
            R"("Missing argument 'request'")");
  EXPECT_TRUE(model->edits.empty());

  // Nothing reaches the device before the future is polled.
  async::Future<DeviceCommandReply> pending =
      handler->handle_command(*json::parse(R"({"type":"core.param_edit.begin","param_id":3})"));
  EXPECT_TRUE(model->edits.empty());
  EXPECT_TRUE(async::block_on(std::move(pending)).ok());
  EXPECT_EQ(model->edits, std::vector<std::string>{"begin 3"});
}

}  // namespace
}  // namespace zorv_core_device
