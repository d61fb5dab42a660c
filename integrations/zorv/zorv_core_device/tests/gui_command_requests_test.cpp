#include "zorv_core_device/gui_command_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/parse.h"
#include "json/write.h"
#include "zorv_core_device/standard_commands.h"

namespace zorv_core_device {
namespace {

template <class T>
std::string field(std::string_view key, const std::optional<T>& value) {
  if (!value) return std::string(key) + "=-";
  if constexpr (std::is_same_v<T, json::Value>) {
    return std::string(key) + "=" + json::write_compact(*value);
  } else if constexpr (std::is_same_v<T, GuiLogLevel>) {
    return std::string(key) + "=" + std::to_string(static_cast<int>(*value));
  } else if constexpr (std::is_same_v<T, double>) {
    return std::string(key) + "=" + json::format_f64(*value);
  } else {
    return std::string(key) + "=" + *value;
  }
}

std::string describe(const WriteGuiLogRequest& r) {
  return "message=" + r.message + " " + field("level", r.level) + " " + field("target", r.target) +
         " " + field("data", r.data);
}
std::string describe(const ExecuteCommandRequest& r) {
  return "command=" + json::write_compact(r.command);
}
std::string describe(const GuiSessionStateGetRequest& r) { return "key=" + r.key; }
std::string describe(const GuiSessionStateSetRequest& r) {
  return "key=" + r.key + " value=" + json::write_compact(r.value);
}
std::string describe(const ParamValueGetCommand& r) {
  return "param_id=" + std::to_string(r.param_id);
}
std::string describe(const ParamEditGestureCommand& r) {
  return "param_id=" + std::to_string(r.param_id);
}
std::string describe(const ParamEditValueCommand& r) {
  return "param_id=" + std::to_string(r.param_id) + " " + field("value", r.value) + " " +
         field("normalized_value", r.normalized_value) + " " + field("value_text", r.value_text);
}

// The record read from `text`, or the reader's message.
template <class T>
std::string outcome(std::string_view text) {
  auto value = json::parse(text, {.positions = false});
  if (!value.ok()) return "unparsable test input";
  auto read = T::read(*value);
  return read.ok() ? describe(*read) : read.error().message();
}

TEST(PageCommandRecords, ReadFromObjectsOrArraysWithTheReadersMessages) {
  struct Case {
    std::string (*read)(std::string_view);
    const char* input;
    const char* expected;
  };
  const auto log = &outcome<WriteGuiLogRequest>;
  const auto execute = &outcome<ExecuteCommandRequest>;
  const auto get = &outcome<GuiSessionStateGetRequest>;
  const auto set = &outcome<GuiSessionStateSetRequest>;
  const auto value_get = &outcome<ParamValueGetCommand>;
  const auto gesture = &outcome<ParamEditGestureCommand>;
  const auto edit = &outcome<ParamEditValueCommand>;
  const Case cases[] = {
      {log, R"({"message":"hello"})", "message=hello level=- target=- data=-"},
      {log, R"({"data":null,"level":null,"message":"hello","target":null})",
       "message=hello level=- target=- data=-"},
      {log, R"({"message":"m","level":"warn","target":"page","data":{"a":[1]},"x":1})",
       R"(message=m level=3 target=page data={"a":[1]})"},
      {log, R"({"message":"m","level":{"trace":null}})", "message=m level=0 target=- data=-"},
      {log, R"({"level":"warn"})", "missing field `message`"},
      // Members are read in ascending key order: the message is found wrong first.
      {log, R"({"target":5,"message":7})", "invalid type: integer `7`, expected a string"},
      {log, R"({"message":"m","level":"WARN"})",
       "unknown variant `WARN`, expected one of `trace`, `debug`, `info`, `warn`, `error`"},
      {log, R"({"message":"m","level":{}})", "invalid value: map, expected map with a single key"},
      {log, R"({"message":"m","level":{"info":null,"warn":null}})",
       "invalid value: map, expected map with a single key"},
      {log, R"({"message":"m","level":{"warn":1}})", "invalid type: integer `1`, expected unit"},
      {log, R"({"message":"m","level":2})", "invalid type: integer `2`, expected string or map"},
      {log, R"(["m",null,null,null])", "message=m level=- target=- data=-"},
      {log, R"(["m"])", "invalid length 1, expected struct WriteGuiLogRequest with 4 elements"},
      {log, R"("m")", R"(invalid type: string "m", expected struct WriteGuiLogRequest)"},
      {execute, R"({"command":[1,"a",null,{"b":true}]})", R"(command=[1,"a",null,{"b":true}])"},
      {execute, R"({"command":null})", "command=null"},
      {execute, R"({"type":"x"})", "missing field `command`"},
      {execute, "[]", "invalid length 0, expected struct ExecuteCommandRequest with 1 element"},
      {get, R"({"key":5})", "invalid type: integer `5`, expected a string"},
      {get, R"({"key":" a"})", "key= a"},
      {set, R"({"key":"k"})", "missing field `value`"},
      {set, R"({"key":"k","value":null})", "key=k value=null"},
      {set, "{}", "missing field `key`"},  // required fields are checked in declared order
      {set, R"(["k",[2]])", "key=k value=[2]"},
      {value_get, R"({"param_id":4294967295,"type":"core.param.value.get"})",
       "param_id=4294967295"},
      {value_get, R"({"param_id":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {value_get, R"({"param_id":-1})", "invalid value: integer `-1`, expected u32"},
      {value_get, R"({"param_id":3.0})", "invalid type: floating point `3.0`, expected u32"},
      {value_get, R"({"param_id":3e0})", "invalid type: floating point `3.0`, expected u32"},
      {value_get, R"({"param_id":"3"})", R"(invalid type: string "3", expected u32)"},
      {value_get, "[7,8]", "invalid length 2, expected fewer elements in array"},
      {gesture, R"({"type":"core.param_edit.end","param_id":2})", "param_id=2"},
      {edit, R"({"param_id":1,"value":1})", "param_id=1 value=1.0 normalized_value=- value_text=-"},
      {edit, R"({"param_id":1,"value":"x"})", R"(invalid type: string "x", expected f64)"},
      {edit, R"({"param_id":1,"value_text":5})", "invalid type: integer `5`, expected a string"},
      {edit, "[7]", "param_id=7 value=- normalized_value=- value_text=-"},
      {edit, "[7,null,0.5]", "param_id=7 value=- normalized_value=0.5 value_text=-"},
      {edit, "[]", "invalid length 0, expected struct ParamEditValueCommand with 4 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace zorv_core_device
