#include "gui/records.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace brimlet_plugin::gui {
namespace {

namespace telemetry = device::telemetry;

TEST(RecordsTest, OversamplingStateListsMembersByName) {
  device::OversamplingState state{"quality", 8, 16, 8, true, "limiter"};
  EXPECT_EQ(write_record(oversampling_state_record(state)),
            R"({"adaa_enabled":true,"custom_factor":8,"effective_factor":16,"filter_order":8,)"
            R"("mode":"quality","strict_ceiling":"limiter"})");
}

TEST(RecordsTest, FloatsAreWidenedAndNonFiniteOrAbsentValuesAreNull) {
  EXPECT_EQ(write_record(f32_value(0.1f)), "0.10000000149011612");
  EXPECT_EQ(write_record(f32_value(std::numeric_limits<float>::infinity())), "null");
  EXPECT_EQ(write_record(loudness_reference_value(std::nullopt)), "null");
  auto minus14 = device::settings::BrimletLoudnessReference::try_from(-14.0f);
  ASSERT_TRUE(minus14.ok());
  EXPECT_EQ(write_record(loudness_reference_value(minus14.value())), "-14.0");
  EXPECT_EQ(write_record(diagnostic_settings_record({})), R"({"crash_reporting_consent":null})");
  EXPECT_EQ(write_record(frame_rate_value(device::settings::BrimletFrameRate::Fps60)), "60");
}

TEST(RecordsTest, PresetEntriesCarryOriginAndActiveFlags) {
  device::presets::PresetCatalog catalog;
  catalog.presets.push_back({"user:1", "Mine", {"Loud"}, {{"Curve", "0.5", 0.5, 0}},
                             device::presets::PresetOrigin::User});
  EXPECT_EQ(write_record(preset_catalog_record(catalog)),
            R"({"presets":[{"id":"user:1","name":"Mine","origin":"user","tags":["Loud"],)"
            R"("values":[{"active":false,"label":"Curve","normalized":0.5,"text":"0.5"}]}]})");
}

TEST(RecordsTest, LanguagesKeepTheirSpelling) {
  device::LanguageSettingsState state{device::settings::BrimletLanguage::SimplifiedChinese,
                                      {device::settings::BrimletLanguage::System,
                                       device::settings::BrimletLanguage::SimplifiedChinese}};
  EXPECT_EQ(write_record(language_settings_record(state)),
            R"({"language":"zh-Hans","supported_languages":["system","zh-Hans"]})");
}

TEST(RecordsTest, EditorStateNestsTheStateRecords) {
  device::EditorState state;
  state.phase_mode.value = "minimum_phase";
  state.oversampling.state = {"off", 8, 1, 6, false, "off"};
  state.active_preset = {"user:2", "Mine", true};
  state.clip_bounds_link.linked = true;
  state.meter_scale = device::settings::BrimletMeterScale::Lufs;
  EXPECT_EQ(write_record(editor_state_record(state)),
            R"({"active_preset":{"dirty":true,"name":"Mine","preset_id":"user:2"},)"
            R"("clip_bounds_link":{"linked":true},"meter_scale":"lufs",)"
            R"("oversampling":{"metadata":{"custom_factors":[],"default_state":{"adaa_enabled":)"
            R"(false,"custom_factor":0,"effective_factor":0,"filter_order":0,"mode":"",)"
            R"("strict_ceiling":""},"filter_orders":[],"modes":[],"strict_ceiling_options":[]},)"
            R"("state":{"adaa_enabled":false,"custom_factor":8,"effective_factor":1,)"
            R"("filter_order":6,"mode":"off","strict_ceiling":"off"}},)"
            R"("phase_mode":{"options":[],"value":"minimum_phase"}})");
}

TEST(RecordsTest, TelemetryOffHasNullFrame) {
  EXPECT_EQ(write_record(telemetry_response_record({})), R"({"telemetry":null,"visible":false})");
}

TEST(RecordsTest, TelemetryFrameShapes) {
  telemetry::TelemetryFrame frame;
  frame.seq = 7;
  frame.input.peak_db = std::nanf("");
  frame.loudness.output.integrated = device::loudness::LoudnessReading::lufs(-14.0f);
  frame.clip_activity = {0, 2};
  json::Value record = sorted_record(telemetry_response_record({frame, true}));
  const json::Object& t = *record.as_object()->find("telemetry")->as_object();
  EXPECT_EQ(t.find("seq")->as_number()->as_u64(), 7u);
  const json::Object& input = *t.find("input")->as_object();
  EXPECT_TRUE(input.find("peak_db")->is_null());
  EXPECT_EQ(write_record(*input.find("rms_db")), "-120.0");
  EXPECT_EQ(input.find("channels")->as_array()->size(), 2u);
  const json::Object& out = *t.find("loudness")->as_object()->find("output")->as_object();
  EXPECT_EQ(write_record(*out.find("integrated")), R"({"lufs":-14.0,"state":"lufs"})");
  EXPECT_EQ(write_record(*out.find("momentary")), R"({"state":"unmeasured"})");
  EXPECT_EQ(write_record(*t.find("clip_activity")), R"(["none","ceiling"])");
  EXPECT_EQ(write_record(*t.find("clip_trace")), R"({"bucket_hz":120.0,"channels":[[],[]]})");
  EXPECT_EQ(write_record(*t.find("monitor")), R"({"loudness_match_db":null})");
  EXPECT_EQ(t.size(), 13u);
}

}  // namespace
}  // namespace brimlet_plugin::gui
