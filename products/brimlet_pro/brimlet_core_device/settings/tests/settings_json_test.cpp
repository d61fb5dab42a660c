#include <gtest/gtest.h>

#include <string>

#include "json/parse.h"
#include "settings/global_settings.h"

namespace settings = brimlet_core_device::settings;
using settings::BrimletGlobalSettings;

namespace {

constexpr const char* kDefaultFile =
    "{\n"
    "  \"schema_version\": 5,\n"
    "  \"preset_change_snap_adjust_enabled\": true,\n"
    "  \"language\": \"system\",\n"
    "  \"frame_rate\": 30,\n"
    "  \"hover_help\": \"shown\",\n"
    "  \"meter_scale\": \"dbfs\",\n"
    "  \"loudness_reference\": -14.0,\n"
    "  \"diagnostics\": {\n"
    "    \"crash_reporting_consent\": null\n"
    "  },\n"
    "  \"monitor_loudness_match_enabled\": true\n"
    "}";

settings::BrimletLoudnessReference lufs(float v) {
  return settings::BrimletLoudnessReference::try_from(v).value();
}

TEST(SettingsJson, DefaultRecordIsWrittenInTheFileLayout) {
  EXPECT_EQ(settings::write_brimlet_global_settings(BrimletGlobalSettings{}), kDefaultFile);
  EXPECT_EQ(*settings::parse_brimlet_global_settings(kDefaultFile), BrimletGlobalSettings{});
}

TEST(SettingsJson, EveryFieldRoundTrips) {
  BrimletGlobalSettings s;
  s.preset_change_snap_adjust_enabled = false;
  s.language = settings::BrimletLanguage::SimplifiedChinese;
  s.frame_rate = settings::BrimletFrameRate::Fps60;
  s.hover_help = settings::BrimletHoverHelp::Hidden;
  s.meter_scale = settings::BrimletMeterScale::Lufs;
  s.loudness_reference = lufs(-23.5f);
  s.diagnostics.crash_reporting_consent = false;
  s.monitor_loudness_match_enabled = false;
  s.enable_gui_bridge = true;
  const std::string text = settings::write_brimlet_global_settings(s);
  EXPECT_EQ(text,
            "{\n"
            "  \"schema_version\": 5,\n"
            "  \"preset_change_snap_adjust_enabled\": false,\n"
            "  \"language\": \"zh-Hans\",\n"
            "  \"frame_rate\": 60,\n"
            "  \"hover_help\": \"hidden\",\n"
            "  \"meter_scale\": \"lufs\",\n"
            "  \"loudness_reference\": -23.5,\n"
            "  \"diagnostics\": {\n"
            "    \"crash_reporting_consent\": false\n"
            "  },\n"
            "  \"monitor_loudness_match_enabled\": false,\n"
            "  \"enable_gui_bridge\": true\n"
            "}");
  EXPECT_EQ(*settings::parse_brimlet_global_settings(text), s);
}

TEST(SettingsJson, AbsentKeysTakeDefaultsAndNullsMeanNone) {
  EXPECT_EQ(*settings::parse_brimlet_global_settings(R"({"schema_version": 5})"),
            BrimletGlobalSettings{});
  auto s = settings::parse_brimlet_global_settings(
      R"({"schema_version":5,"loudness_reference":null,"diagnostics":{},"enable_gui_bridge":null,"unknown":[1,{}]})");
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_FALSE(s->loudness_reference.has_value());
  EXPECT_FALSE(s->diagnostics.crash_reporting_consent.has_value());
  EXPECT_FALSE(s->enable_gui_bridge.has_value());
  const std::string written = settings::write_brimlet_global_settings(*s);
  EXPECT_NE(written.find("\"loudness_reference\": null,\n"), std::string::npos);
  EXPECT_NE(written.find("\"diagnostics\": {\n    \"crash_reporting_consent\": null\n  },"),
            std::string::npos);
  EXPECT_EQ(written.find("unknown"), std::string::npos);
  EXPECT_EQ(written.find("enable_gui_bridge"), std::string::npos);
}

TEST(SettingsJson, LoudnessReferenceTakesTheRangeEndsAndKeepsItsForm) {
  const struct {
    const char* value;
    float lufs;
    const char* written;
  } cases[] = {{"-36", -36.0f, "-36.0"}, {"0", 0.0f, "0.0"},       {"-14", -14.0f, "-14.0"},
               {"-0.0", -0.0f, "-0.0"},  {"-23.5", -23.5f, "-23.5"}, {"-18.1", -18.1f, "-18.1"}};
  for (const auto& c : cases) {
    auto s = settings::parse_brimlet_global_settings(
        std::string(R"({"schema_version":5,"loudness_reference":)") + c.value + "}");
    ASSERT_TRUE(s.ok()) << c.value;
    EXPECT_EQ(s->loudness_reference->lufs(), c.lufs);
    EXPECT_NE(settings::write_brimlet_global_settings(*s).find(
                  std::string("\"loudness_reference\": ") + c.written + ",\n"),
              std::string::npos)
        << c.value;
  }
  EXPECT_FALSE(settings::BrimletLoudnessReference::try_from(NAN).ok());
  EXPECT_EQ(settings::BrimletLoudnessReference::try_from(0.5f).error(),
            "Loudness reference must be between -36 and 0 LUFS");
}

TEST(SettingsJson, InvalidFilesNameTheProblemAndWhere) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({})", "missing field `schema_version` at line 1 column 2"},
      {R"({"schema_version":5,"loudness_reference":-36.5})",
       "Loudness reference must be between -36 and 0 LUFS at line 1 column 46"},
      {R"({"schema_version":5,"loudness_reference":0.5})",
       "Loudness reference must be between -36 and 0 LUFS at line 1 column 44"},
      {R"({"schema_version":5,"loudness_reference":"-14"})",
       "invalid type: string \"-14\", expected f32 at line 1 column 46"},
      {R"({"schema_version":5,"frame_rate":45})", "Frame rate must be 30 or 60 at line 1 column 35"},
      {R"({"schema_version":5,"frame_rate":-30})", "Frame rate must be 30 or 60 at line 1 column 36"},
      {R"({"schema_version":5,"frame_rate":30.0})",
       "invalid type: floating point `30.0`, expected u32 at line 1 column 37"},
      {R"({"schema_version":5,"language":"EN"})",
       "unknown variant `EN`, expected one of `system`, `en`, `ja`, `de`, `fr`, `es`, `zh-Hans` "
       "at line 1 column 35"},
      {R"({"schema_version":5,"language":5})",
       "invalid type: integer `5`, expected enum BrimletLanguage at line 1 column 32"},
      {R"({"schema_version":5,"meter_scale":"LUFS"})",
       "unknown variant `LUFS`, expected `dbfs` or `lufs` at line 1 column 40"},
      {R"({"schema_version":5,"hover_help":true})",
       "invalid type: boolean `true`, expected enum BrimletHoverHelp at line 1 column 37"},
      {R"({"schema_version":5,"diagnostics":{"crash_reporting_consent":1}})",
       "invalid type: integer `1`, expected a boolean at line 1 column 62"},
      {R"({"schema_version":5,"diagnostics":null})",
       "invalid type: unit value, expected struct BrimletDiagnosticSettings at line 1 column 38"},
      {R"({"schema_version":5,"schema_version":5})",
       "duplicate field `schema_version` at line 1 column 36"},
      {R"({"schema_version":-5})", "invalid value: integer `-5`, expected u32 at line 1 column 20"},
      {R"([5])", "invalid type: sequence, expected struct BrimletGlobalSettings at line 1 column 3"},
      {"{\"schema_version\": 5,\n\"language\": \"en\"", "EOF while parsing an object at line 2 column 16"},
  };
  for (const auto& c : cases) {
    auto s = settings::parse_brimlet_global_settings(c.text);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error().message(), c.message) << c.text;
  }
}

TEST(SettingsJson, OnlySchemaFiveIsSupported) {
  BrimletGlobalSettings s;
  EXPECT_TRUE(settings::normalize_brimlet_global_settings(s).ok());
  s.schema_version = 4;
  auto r = settings::normalize_brimlet_global_settings(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "[DATA_LOSS] Unsupported Brimlet global settings schema version: 4");
}

TEST(SettingsJson, MeterScaleReadsAsTextOrSingleKeyMap) {
  EXPECT_EQ(*settings::read_meter_scale(*json::parse(R"("lufs")")), settings::BrimletMeterScale::Lufs);
  EXPECT_EQ(*settings::read_meter_scale(*json::parse(R"({"dbfs":null})")),
            settings::BrimletMeterScale::Dbfs);
  EXPECT_EQ(settings::read_meter_scale(*json::parse(R"("peak")")).error().message(),
            "unknown variant `peak`, expected `dbfs` or `lufs` at line 1 column 6");
}

}  // namespace
