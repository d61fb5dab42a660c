#include "gui/command_arguments.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "json/parse.h"

namespace brimlet_plugin::gui::command {
namespace {

json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return std::move(value).value();
}

// The error message of a reader, or "" when it succeeds.
template <class Reader>
std::string message_of(Reader reader, std::string_view text) {
  auto result = reader(parse(text));
  if (result.ok()) return "";
  EXPECT_EQ(result.error().code(), pelvar_error::StatusCode::InvalidArgument);
  return result.error().message();
}

struct Case {
  std::function<std::string(std::string_view)> reader;
  std::string_view command;
  std::string_view message;
};

template <class Reader>
std::function<std::string(std::string_view)> R(Reader reader) {
  return [reader](std::string_view text) { return message_of(reader, text); };
}

TEST(CommandArgumentsTest, ErrorTable) {
  const auto u32 = [](std::string_view key) {
    return R([key](const json::Value& c) { return optional_u32(c, key); });
  };
  const Case cases[] = {
      {R(set_phase_mode), R"({"phase_mode":null})", "Phase mode is required"},
      {R(apply_preset), R"({"preset_id":7})", "Preset id must be a string"},
      {R(apply_preset), R"(["preset_id"])", "Preset id must be a string"},
      {R(apply_preset), R"("text")", "Preset id must be a string"},
      {R(save_user_preset), R"({"name":""})", ""},
      {R(rename_user_preset), R"({"name":1})", "Preset id must be a string"},
      {R(rename_user_preset), R"({"preset_id":"user:1"})", "Preset name must be a string"},
      {R(set_monitor_mode), R"({})", "Monitor mode is required"},
      {R(set_language), R"({"language":false})", "Language must be a string"},
      {u32("custom_factor"), R"({"custom_factor":4294967295})", ""},
      {u32("custom_factor"), R"({})", ""},
      {u32("custom_factor"), R"({"custom_factor":4294967296})", "custom_factor is out of range"},
      {u32("custom_factor"), R"({"custom_factor":-1})", "custom_factor must be an unsigned integer"},
      {u32("custom_factor"), R"({"custom_factor":8.0})", "custom_factor must be an unsigned integer"},
      {u32("custom_factor"), R"({"custom_factor":null})", "custom_factor must be an unsigned integer"},
      {R(set_oversampling), R"({"custom_factor":-1})", "Oversampling mode is required"},
      {R(set_oversampling), R"({"mode":"custom","filter_order":"8"})",
       "filter_order must be an unsigned integer"},
      {R(set_oversampling), R"({"mode":"custom","strict_ceiling":null})",
       "strict_ceiling must be a string"},
      {R(step_active_preset), R"({"step":"Next"})", "Unknown preset step: Next"},
      {R(step_active_preset), R"({"step":3})", "Preset step is required"},
      {R(set_monitor_loudness_match), R"({"enabled":1})", "Monitor loudness match is required"},
      {R(set_preset_change_snap_adjust), R"({"preset_change_snap_adjust_enabled":"true"})",
       "Preset Change Snap Adjust enabled flag is required"},
      {R(set_diagnostic_settings), R"({"crash_reporting_consent":null})",
       "Diagnostic crash reporting consent flag is required"},
      {R([](const json::Value& c) { return required_bool(c, "linked", "Clip bounds link flag is required"); }),
       R"({})", "Clip bounds link flag is required"},
      {R(set_loudness_reference), R"({"loudness_reference":-36})", ""},
      {R(set_loudness_reference), R"({"loudness_reference":0})", ""},
      {R(set_loudness_reference), R"({"loudness_reference":null})", ""},
      {R(set_loudness_reference), R"({})", "Loudness reference is required"},
      {R(set_loudness_reference), R"({"loudness_reference":0.5})",
       "Invalid loudness reference: Loudness reference must be between -36 and 0 LUFS"},
      {R(set_frame_rate), R"({"frame_rate":60})", ""},
      {R(set_frame_rate), R"({"frame_rate":45})", "Invalid frame rate: Frame rate must be 30 or 60"},
      {R(telemetry_cursor), R"({"after_seq":null})", ""},
      {R(set_hover_help), R"({"hover_help":{"hidden":null}})", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reader(c.command), c.message) << c.command;
}

TEST(CommandArgumentsTest, DecodedReadersPrefixTheirFailures) {
  const std::pair<std::function<std::string(std::string_view)>, std::string_view> cases[] = {
      {R(set_hover_help), R"({"hover_help":"Shown"})"},
      {R(set_hover_help), R"({})"},
      {R(set_meter_scale), R"({"meter_scale":{"dbfs":null,"lufs":null}})"},
      {R(set_frame_rate), R"({"frame_rate":30.0})"},
      {R(set_frame_rate), R"({"frame_rate":-30})"},
      {R(set_loudness_reference), R"({"loudness_reference":"-14"})"},
      {R(telemetry_cursor), R"({"after_seq":-1})"},
      {R(telemetry_cursor), R"({"after_seq":1.5})"},
  };
  const std::string_view prefixes[] = {"Invalid hover help: ", "Invalid meter scale: ",
                                       "Invalid frame rate: ", "Invalid loudness reference: ",
                                       "Invalid telemetry cursor: "};
  for (const auto& [reader, command] : cases) {
    const std::string message = reader(command);
    bool prefixed = false;
    for (std::string_view prefix : prefixes) prefixed |= message.starts_with(prefix);
    EXPECT_TRUE(prefixed && message.size() > 24) << command << " -> " << message;
  }
}

TEST(CommandArgumentsTest, ValuesReadBack) {
  auto change = set_oversampling(parse(
      R"({"mode":"custom","custom_factor":32,"adaa_enabled":"yes","strict_ceiling":"off"})"));
  ASSERT_TRUE(change.ok());
  EXPECT_EQ(change.value().mode, "custom");
  EXPECT_EQ(change.value().custom_factor, 32u);
  EXPECT_FALSE(change.value().filter_order.has_value());
  EXPECT_FALSE(change.value().adaa_enabled.has_value());
  EXPECT_EQ(change.value().strict_ceiling, "off");

  auto help = open_help_document(parse(R"({"locale":3,"section":3})"));
  EXPECT_EQ(help.locale, "en");
  EXPECT_FALSE(help.section.has_value());
  EXPECT_EQ(open_help_document(parse(R"({"locale":"ja","section":"ceiling"})")).section,
            "ceiling");

  EXPECT_EQ(telemetry_cursor(parse(R"({"after_seq":0})")).value(), 0u);
  EXPECT_FALSE(telemetry_cursor(parse(R"({})")).value().has_value());
  EXPECT_EQ(set_loudness_reference(parse(R"({"loudness_reference":-36.0})")).value()->lufs(),
            -36.0f);
  EXPECT_EQ(step_active_preset(parse(R"({"step":"previous"})")).value(),
            brimlet_core_device::presets::PresetStepDirection::Previous);
  EXPECT_EQ(set_meter_scale(parse(R"({"meter_scale":"lufs"})")).value(),
            settings::BrimletMeterScale::Lufs);
}

TEST(CommandArgumentsTest, UnsupportedCommandNamesTheTypeAsSent) {
  EXPECT_EQ(unsupported_brimlet_custom_command(parse("{}")).message(),
            "Unsupported Brimlet device command: missing type");
  EXPECT_EQ(unsupported_brimlet_custom_command(parse(R"({"type":5})")).message(),
            "Unsupported Brimlet device command: missing type");
  EXPECT_EQ(unsupported_brimlet_custom_command(parse(R"({"type":"brimlet.Get_monitor "})")).message(),
            "Unsupported Brimlet device command: brimlet.Get_monitor ");
}

}  // namespace
}  // namespace brimlet_plugin::gui::command
