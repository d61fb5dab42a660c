#include "zorv_core_device/standard_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/parse.h"
#include "json/write.h"
#include "test_device.h"

namespace zorv_core_device {
namespace {

using testing::choice_param;
using testing::DeviceModel;
using testing::numeric_param;

// A device with a numeric parameter 0 at 0.25 and a three-option choice 1 at 0.5.
class StandardCommandsTest : public ::testing::Test {
 protected:
  StandardCommandsTest() {
    model->params = {numeric_param(0, 0.5), choice_param(1, 3)};
    model->values = {{0, 0.25}, {1, 0.5}};
  }

  // The reply as compact JSON, "not standard", or the error's display text.
  std::string run(std::string_view command) {
    auto value = json::parse(command, {.positions = false});
    if (!value.ok()) return "unparsable test input";
    auto result = execute_standard_core_device_command(owner, view, edit, *value);
    if (!result.ok()) return result.error().display();
    return *result ? json::write_compact(**result) : "not standard";
  }

  std::shared_ptr<DeviceModel> model = std::make_shared<DeviceModel>();
  testing::TestOwner owner{model};
  testing::TestView view{model};
  testing::TestEditControl edit{model};
};

TEST_F(StandardCommandsTest, ListsEveryParameterWithItsCurrentValueAndText) {
  EXPECT_EQ(
      run(R"({"type":"core.param.list","param_id":"ignored"})"),
      R"({"ok":true,"params":[)"
      R"({"default_value":0.5,"display_name":"P0","kind":"numeric","options":[],"param_id":0,"step":null,"text":"0.250000","value":0.25},)"
      R"({"default_value":0.0,"display_name":"C1","kind":"choice","options":["option 0","option 1","option 2"],"param_id":1,"step":null,"text":"0.500000","value":0.5}]})");

  model->values[0] = std::nan("");
  EXPECT_EQ(
      run(R"({"type":"core.param.list"})")
              .find(R"("param_id":0,"step":null,"text":"nan","value":null)") != std::string::npos,
      true);

  model->values.erase(1);  // the first failure ends the command
  EXPECT_EQ(run(R"({"type":"core.param.list"})"), "[INVALID_ARGUMENT] unknown parameter");
  model->list_params_error = pelvar_error::StatusCode::Unavailable;
  EXPECT_EQ(run(R"({"type":"core.param.list"})"), "[UNAVAILABLE] no");

  model->list_params_error.reset();
  model->params.clear();
  EXPECT_EQ(run(R"({"type":"core.param.list"})"), R"({"ok":true,"params":[]})");
}

TEST_F(StandardCommandsTest, OtherCommandsAreLeftAloneWithoutTouchingTheDevice) {
  for (const char* command :
       {R"({"type":"CORE.PARAM.LIST"})", R"({"type":5,"param_id":0})", R"({"param_id":0})",
        R"({"type":"brimlet.set_phase_mode","phase_mode":1})", R"("core.param.list")",
        R"(["core.param.value.get",0])", "null"}) {
    EXPECT_EQ(run(command), "not standard") << command;
  }
  EXPECT_TRUE(model->text_requests.empty());
  EXPECT_TRUE(model->edits.empty());
}

TEST_F(StandardCommandsTest, ReadsAndEditsAnswerWithTheDevicesValues) {
  model->values[99] = 0.1;  // a value whose text the device cannot give
  struct Case {
    const char* command;
    const char* reply;
    const char* device_call;  // what the edit control was asked, if anything
  };
  const Case cases[] = {
      {R"({"type":"core.param.value.get","param_id":0})",
       R"({"ok":true,"text":"0.250000","value":0.25})", ""},
      {R"({"type":"core.param.value.get"})", "[INVALID_ARGUMENT] missing field `param_id`", ""},
      {R"({"type":"core.param.value.get","param_id":-1})",
       "[INVALID_ARGUMENT] invalid value: integer `-1`, expected u32", ""},
      {R"({"type":"core.param.value.get","param_id":7})", "[INVALID_ARGUMENT] unknown parameter",
       ""},
      {R"({"type":"core.param.value.get","param_id":99})", "[INTERNAL] bad", ""},
      {R"({"type":"core.param_edit.begin","param_id":0})", R"({"ok":true})", "begin 0"},
      {R"({"type":"core.param_edit.begin","param_id":7})", "[NOT_FOUND] unknown parameter id",
       "begin 7"},
      {R"({"type":"core.param_edit.value","param_id":3})",
       "[INVALID_ARGUMENT] missing parameter value", ""},
      {R"({"type":"core.param_edit.value","param_id":0,"value":1.7})",
       R"({"ok":true,"text":"q1.000000","value":1.0})", "set 0 1.000000"},
      {R"({"type":"core.param_edit.value","param_id":0,"value":-0.2})",
       R"({"ok":true,"text":"q0.000000","value":0.0})", "set 0 0.000000"},
      {R"({"type":"core.param_edit.value","param_id":0,"normalized_value":0.25,"value":0.9})",
       R"({"ok":true,"text":"q0.250000","value":0.25})", "set 0 0.250000"},
      {R"({"type":"core.param_edit.value","param_id":0,"value":0.4,"value_text":"0.9"})",
       R"({"ok":true,"text":"q0.500000","value":0.5})", "set 0 0.400000"},
      {R"({"type":"core.param_edit.value","param_id":0,"value_text":"0.3"})",
       R"({"ok":true,"text":"q0.250000","value":0.25})", "set 0 text 0.3"},
      {R"({"type":"core.param_edit.value","param_id":7,"value":0.5})",
       "[NOT_FOUND] unknown parameter id", "set 7 0.500000"},
      {R"({"type":"core.param_edit.end","param_id":0})", R"({"ok":true})", "end 0"},
      {R"({"type":"core.param_edit.end","param_id":"0"})",
       R"([INVALID_ARGUMENT] invalid type: string "0", expected u32)", ""},
  };
  for (const Case& c : cases) {
    model->edits.clear();
    EXPECT_EQ(run(c.command), c.reply) << c.command;
    EXPECT_EQ(model->edits.empty() ? "" : model->edits.front(), std::string(c.device_call))
        << c.command;
    EXPECT_LE(model->edits.size(), 1u) << c.command;
  }
}

}  // namespace
}  // namespace zorv_core_device
