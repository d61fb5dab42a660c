#include "zorv_core_device/state_envelope.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>

namespace zorv_core_device {
namespace {

using core_device_interface::DevicePersistentState;

std::string text_of(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

base::Result<DevicePersistentState, StateEnvelopeError> decode(std::string_view text) {
  return decode_state_envelope(
      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(StateEnvelopeWrite, GivesTheExactCompactText) {
  DevicePersistentState typical;
  typical.device_state_version = 3;
  typical.params = {{5, 1.0}, {0, 0.5}};
  typical.custom_properties = {{"a", {1, 2}}};

  DevicePersistentState escaped;
  escaped.device_state_version = 4294967295u;
  escaped.custom_properties = {
      {std::string("q\"b\\c\b\t\n\f\r\x01\x1f\x7f") + "\xc3\xa9", {}},
      {"z", {0, 255}},
  };

  const struct {
    const DevicePersistentState& state;
    std::string_view text;
  } cases[] = {
      {typical,
       R"({"format_version":1,"device_state_version":3,"params":[{"param_id":0,"value_bits":4602678819172646912},{"param_id":5,"value_bits":4607182418800017408}],"custom_properties":{"a":[1,2]}})"},
      {DevicePersistentState{},
       R"({"format_version":1,"device_state_version":0,"params":[],"custom_properties":{}})"},
      {escaped,
       "{\"format_version\":1,\"device_state_version\":4294967295,\"params\":[],"
       "\"custom_properties\":{\"q\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\":[],"
       "\"z\":[0,255]}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(encode_state_envelope(c.state)), c.text);
}

TEST(StateEnvelope, RoundTripsEveryValueBitForBit) {
  const uint64_t patterns[] = {
      0x7ff8000000000123u,                    // quiet NaN with a payload
      0xfff0000000000001u,                    // signalling NaN, sign set
      std::bit_cast<uint64_t>(-0.0),
      std::bit_cast<uint64_t>(std::numeric_limits<double>::infinity()),
      std::bit_cast<uint64_t>(-std::numeric_limits<double>::infinity()),
      std::bit_cast<uint64_t>(std::numeric_limits<double>::denorm_min()),
      std::bit_cast<uint64_t>(0.1),
      std::numeric_limits<uint64_t>::max(),
  };
  DevicePersistentState saved;
  saved.device_state_version = 9;
  for (uint32_t i = 0; i < std::size(patterns); ++i)
    saved.params[i * 1000] = std::bit_cast<double>(patterns[i]);
  std::vector<uint8_t> all_bytes(256);
  for (int b = 0; b < 256; ++b) all_bytes[b] = static_cast<uint8_t>(b);
  saved.custom_properties = {{"say \"hi\"\\", all_bytes}, {"", {}}};

  const auto restored = decode_state_envelope(encode_state_envelope(saved));
  ASSERT_TRUE(restored.ok()) << restored.error().reason;
  EXPECT_EQ(restored->device_state_version, 9u);
  ASSERT_EQ(restored->params.size(), saved.params.size());
  for (const auto& [id, value] : saved.params)
    EXPECT_EQ(std::bit_cast<uint64_t>(restored->params.at(id)), std::bit_cast<uint64_t>(value))
        << "param " << id;
  EXPECT_EQ(restored->custom_properties, saved.custom_properties);
}

constexpr std::string_view kHalf = "4602678819172646912";  // bits of 0.5

TEST(StateEnvelopeRead, AcceptsTheCurrentFormInItsAllowedShapes) {
  const struct {
    std::string text;
    std::map<uint32_t, double> params;
    std::map<std::string, std::vector<uint8_t>> properties;
  } cases[] = {
      // Any member order, unknown members ignored, white space around the value.
      {" \n{\"params\":[{\"value_bits\":" + std::string(kHalf) +
           ",\"param_id\":2,\"note\":true}],\"extra\":[1],\"device_state_version\":3,"
           "\"format_version\":1}\r\n\t ",
       {{2, 0.5}},
       {}},
      // The later of two entries for one id wins; the later of two keys too.
      {R"({"format_version":1,"device_state_version":3,"params":[{"param_id":1,"value_bits":0},{"param_id":1,"value_bits":)" +
           std::string(kHalf) + R"(}],"custom_properties":{"k":[1],"k":[2,3],"\u0041":[]}})",
       {{1, 0.5}},
       {{"A", {}}, {"k", {2, 3}}}},
      // Records given as arrays of their members in declaration order.
      {"[1,3,[[7," + std::string(kHalf) + "]],{\"p\":[9]}]", {{7, 0.5}}, {{"p", {9}}}},
  };
  for (const auto& c : cases) {
    const auto state = decode(c.text);
    ASSERT_TRUE(state.ok()) << c.text << ": " << state.error().reason;
    EXPECT_EQ(state->device_state_version, 3u);
    EXPECT_EQ(state->params, c.params) << c.text;
    EXPECT_EQ(state->custom_properties, c.properties) << c.text;
  }
}

TEST(StateEnvelopeRead, ReadsTheOlderFormOnlyWhenTheCurrentOneDoesNotRead) {
  const auto older = decode(R"({"format_version":7,"params":[{"param_id":1,"value":0.25},{"param_id":4,"value":1e400},{"param_id":1,"value":-3}]})");
  ASSERT_TRUE(older.ok()) << older.error().reason;
  EXPECT_EQ(older->device_state_version, 7u);
  EXPECT_EQ(older->params.at(1), -3.0);
  EXPECT_EQ(older->params.at(4), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(older->custom_properties.empty());

  // Readable as either form: the current form's format number decides, and it is wrong.
  EXPECT_FALSE(decode(R"({"format_version":2,"device_state_version":5,"params":[{"param_id":1,"value_bits":0,"value":0.25}]})").ok());
  const auto current = decode(R"({"format_version":1,"device_state_version":5,"params":[{"param_id":1,"value_bits":0,"value":0.25}]})");
  ASSERT_TRUE(current.ok());
  EXPECT_EQ(current->device_state_version, 5u);
  EXPECT_EQ(current->params.at(1), 0.0);

  // A current form whose state version does not read falls back to the older form.
  EXPECT_EQ(decode(R"({"format_version":1,"device_state_version":-1,"params":[]})")
                ->device_state_version,
            1u);
}

TEST(StateEnvelopeRead, RefusesWhatIsNeitherForm) {
  const std::string_view refused[] = {
      "",
      "   ",
      R"({"format_version":1,"device_state_version":0,"params":[]} x)",
      R"({"format_version":1,"device_state_version":0,"params":[]}{})",
      R"({"format_version":1,"format_version":1,"device_state_version":0,"params":[]})",
      R"({"format_version":1,"device_state_version":0,"params":[{"param_id":1,"param_id":1,"value_bits":0}]})",
      R"({"format_version":1,"device_state_version":0})",
      R"({"format_version":1,"device_state_version":0,"params":[{"param_id":1,"value_bits":-1}]})",
      R"({"format_version":1,"device_state_version":0,"params":[{"param_id":1,"value_bits":1.0}]})",
      R"({"format_version":1,"device_state_version":0,"params":[{"param_id":4294967296,"value_bits":1}]})",
      R"({"format_version":1,"device_state_version":0,"params":[{"param_id":1,"value_bits":18446744073709551616}]})",
      R"({"format_version":1,"device_state_version":0,"params":[],"custom_properties":{"a":[256]}})",
      R"({"format_version":1,"device_state_version":0,"params":[],"custom_properties":[]})",
      R"({"format_version":-1,"device_state_version":0,"params":[]})",
      R"({"format_version":3,"params":[{"param_id":1,"value":"0.25"}]})",
      R"({"format_version":3,"params":[{"param_id":1,"value":null}]})",
      R"({"format_version":3,"params":[{"param_id":1,"value":[0.25]}]})",
      R"({"format_version":3,"params":[{"param_id":1}]})",
      "[1,3]",
      "null",
  };
  for (std::string_view text : refused) EXPECT_FALSE(decode(text).ok()) << text;
}

// What a refusal says: the first fault of the text, whichever reader meets it (the current
// form's reason when neither form reads). Syntax faults anywhere come before record faults.
TEST(StateEnvelopeRead, ARefusalNamesTheFirstFault) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const struct {
    std::string text;
    std::string_view reason;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"format_version":1,"device_state_version":0,"params":[]} x)",
        "trailing characters at line 1 column 59"},
      {R"({"format_version":"one","params":[,]})", "expected value at line 1 column 35"},
      {deep, "recursion limit exceeded at line 1 column 129"},
      {R"({"format_version":1,"format_version":1,"device_state_version":0,"params":[]})",
        "duplicate field `format_version`"},
      {R"({"format_version":1,"device_state_version":0})", "missing field `params`"},
      {R"({"format_version":1,"device_state_version":0,"params":[{"param_id":1,"param_id":1,"value_bits":0}]})",
        "duplicate field `param_id`"},
      {R"({"format_version":1,"device_state_version":0,"params":[{"param_id":1,"value_bits":-1}]})",
        "invalid value: integer `-1`, expected u64"},
      {R"({"format_version":1,"device_state_version":0,"params":[[1]]})",
        "invalid length 1, expected struct EncodedPersistentStateParamValue with 2 elements"},
      {R"({"format_version":1,"device_state_version":0,"params":{}})",
        "invalid type: map, expected a sequence"},
      {R"({"format_version":1,"device_state_version":0,"params":[],"custom_properties":{"a":[1,2],"b":[3,256,1.5]}})",
        "invalid value: integer `256`, expected u8"},
      {R"({"format_version":1,"device_state_version":0,"params":[],"custom_properties":{"a":[1.5]}})",
        "invalid type: floating point `1.5`, expected u8"},
      {R"({"format_version":1,"device_state_version":0,"params":[],"custom_properties":{"a":["x\n"]}})",
        "invalid type: string \"x\\n\", expected u8"},
      {R"({"format_version":1,"device_state_version":0,"params":[],"custom_properties":{"a":[[1],2]}})",
        "invalid type: sequence, expected u8"},
      {R"({"format_version":1,"device_state_version":0,"params":[],"custom_properties":{"a":{"b":1}}})",
        "invalid type: map, expected a sequence"},
      {R"({"format_version":1,"device_state_version":0,"params":[],"custom_properties":[]})",
        "invalid type: sequence, expected a map"},
      {R"({"format_version":1,"device_state_version":0,"params":[],"custom_properties":{"a":[null,true]}})",
        "invalid type: unit value, expected u8"},
      {"[1,3]", "invalid length 2, expected struct EncodedPersistentState with 4 elements"},
      {"[1,0,[],{},5]", "invalid length 5, expected fewer elements in array"},
      {"[1,0,[[1]],{}]",
        "invalid length 1, expected struct EncodedPersistentStateParamValue with 2 elements"},
      {"null", "invalid type: unit value, expected struct EncodedPersistentState"},
      {"7", "invalid type: integer `7`, expected struct EncodedPersistentState"},
      {R"({"format_version":2,"device_state_version":0,"params":[]})",
        "unsupported state envelope format_version: 2"},
      {R"({"format_version":3,"params":[{"param_id":1,"value":"0.25"}]})",
        "parameter 1 value is not a number"},
  };
  for (const auto& c : cases) {
    const auto state = decode(c.text);
    ASSERT_FALSE(state.ok()) << c.text;
    EXPECT_EQ(state.error().reason, c.reason) << c.text;
  }
}

}  // namespace
}  // namespace zorv_core_device
