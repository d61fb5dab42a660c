/*
 * Sends settings requests to a built device and checks the answers, the bytes of settings.json and
 * the notifications left in the device's sink. Expected bytes come from running
 * `write_brimlet_global_settings` on a struct with the expected fields, so a setter that dropped
 * or altered another field would show as a difference. Taking from the sink empties it, so later
 * checks there count only what was sent since the previous take. Two tests end by unsetting HOME,
 * after which saving fails, so steps that need a successful save must come before that.
 */
#include "brimlet_core_device/settings_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "brimlet_core_device/request_kinds.h"
#include "outcome.h"
#include "send_request.h"

namespace brimlet_core_device {
namespace {

namespace rq = requests;
using fixtures::describe_all;
using fixtures::outcome;
using fixtures::send_request;
using settings::BrimletGlobalSettings;
using settings::BrimletLanguage;
using settings::BrimletMeterScale;

class SettingsRequestsTest : public fixtures::DeviceTest {
 protected:
  std::filesystem::path settings_file() const { return data_dir() / "settings.json"; }
  // Takes raw text so a test can plant broken or partial files that the struct overload below
  // could not produce.
  void write_settings(std::string_view text) { write_data_file("settings.json", text); }
  std::string read_settings() const { return read_data_file("settings.json"); }
  void write_settings(const BrimletGlobalSettings& s) {
    write_settings(settings::write_brimlet_global_settings(s));
  }
};

TEST_F(SettingsRequestsTest, TheLanguageIsCheckedAndWrittenBesideTheOtherFields) {
  auto built = make_device();
  auto initial = send_request<rq::GetLanguageSettings>(built);
  ASSERT_TRUE(initial.ok());
  EXPECT_EQ(initial->language, BrimletLanguage::System);
  EXPECT_EQ(initial->supported_languages,
            (std::vector<BrimletLanguage>(settings::kBrimletLanguages.begin(),
                                          settings::kBrimletLanguages.end())));
  EXPECT_FALSE(std::filesystem::exists(settings_file()));

  // The file appears after the device was built, with two fields set. The setter must therefore
  // start from what is on disk; writing back values held since construction would lose both.
  BrimletGlobalSettings mine;
  mine.frame_rate = settings::BrimletFrameRate::Fps60;
  mine.enable_gui_bridge = true;
  write_settings(mine);
  // Matching is case-sensitive: "FR" is refused while "fr" is accepted below.
  for (const char* refused : {"FR", "pt"}) {
    EXPECT_EQ(outcome(send_request<rq::SetLanguageSettings>(built, {refused})),
              std::string("INVALID_ARGUMENT: Unsupported Brimlet language: ") + refused);
  }
  EXPECT_EQ(read_settings(), settings::write_brimlet_global_settings(mine));

  EXPECT_EQ(send_request<rq::SetLanguageSettings>(built, {"fr"})->language,
            BrimletLanguage::French);
  mine.language = BrimletLanguage::French;
  EXPECT_EQ(read_settings(), settings::write_brimlet_global_settings(mine));
  EXPECT_EQ(send_request<rq::GetLanguageSettings>(built)->language, BrimletLanguage::French);
}

TEST_F(SettingsRequestsTest, SettersAnswerTheirValueAndGettersReadItBack) {
  auto built = make_device();
  const auto reference = settings::BrimletLoudnessReference::try_from(-23.0f).value();
  EXPECT_EQ(*send_request<rq::SetHoverHelp>(built, {settings::BrimletHoverHelp::Hidden}),
            settings::BrimletHoverHelp::Hidden);
  EXPECT_EQ(*send_request<rq::SetPresetChangeSnapAdjustSettings>(built, {false}),
            PresetChangeSnapAdjustState{false});
  EXPECT_EQ(*send_request<rq::SetLoudnessReference>(built, {reference}), reference);

  // The three setters ran as separate requests, so this one struct shows that their changes add up
  // in the file.
  BrimletGlobalSettings expected;
  expected.hover_help = settings::BrimletHoverHelp::Hidden;
  expected.preset_change_snap_adjust_enabled = false;
  expected.loudness_reference = reference;
  EXPECT_EQ(read_settings(), settings::write_brimlet_global_settings(expected));
  EXPECT_EQ(*send_request<rq::GetHoverHelp>(built), settings::BrimletHoverHelp::Hidden);
  EXPECT_EQ(*send_request<rq::GetPresetChangeSnapAdjust>(built),
            PresetChangeSnapAdjustState{false});

  // No reference at all is a value of its own, written as null.
  EXPECT_EQ(*send_request<rq::SetLoudnessReference>(built, {std::nullopt}), std::nullopt);
  EXPECT_NE(read_settings().find(R"("loudness_reference": null)"), std::string::npos);
  EXPECT_EQ(*send_request<rq::GetLoudnessReference>(built), std::nullopt);
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(SettingsRequestsTest, ARefusedFileIsSetAsideBeforeTheDefaultsWithTheOneChangeAreWritten) {
  // Three ways to be refused: text that is not complete JSON, an object with no schema_version,
  // and version 4, where the example file in the next test is read with version 5.
  const char* refused[] = {
      "[1, 2",
      R"({"enable_gui_bridge": true})",  // hand-written without its schema
      R"({"schema_version": 4, "enable_gui_bridge": true})",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    // Clears the copy set aside by the previous pass; otherwise the count of exactly one below
    // would fail from the second text on.
    std::filesystem::remove_all(config_dir());
    write_settings(text);
    auto built = make_device();
    EXPECT_EQ(*send_request<rq::GetFrameRate>(built), settings::BrimletFrameRate::Fps30);
    EXPECT_EQ(read_settings(), text);  // reading alone never touches it

    ASSERT_TRUE(send_request<rq::SetFrameRate>(built, {settings::BrimletFrameRate::Fps60}).ok());
    // No field of the refused text is carried over: enable_gui_bridge is expected at its default
    // although two of the texts set it.
    BrimletGlobalSettings expected;
    expected.frame_rate = settings::BrimletFrameRate::Fps60;
    EXPECT_EQ(read_settings(), settings::write_brimlet_global_settings(expected));

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(config_dir())) {
      if (entry.path().filename().string().starts_with("settings.json.corrupted-")) {
        aside.push_back(entry.path());
      }
    }
    ASSERT_EQ(aside.size(), 1u);
    const std::string millis =
        aside[0].filename().string().substr(std::string("settings.json.corrupted-").size());
    // Needed beside the digit check, because find_first_not_of also returns npos for an empty
    // string. For settings.json.corrupted-1700 the suffix is 1700 and both checks pass.
    EXPECT_FALSE(millis.empty());
    EXPECT_EQ(millis.find_first_not_of("0123456789"), std::string::npos);
    std::stringstream kept;
    kept << std::ifstream(aside[0]).rdbuf();
    EXPECT_EQ(kept.str(), text);
  }
}

TEST_F(SettingsRequestsTest, TheReadmesExampleFileIsReadAndKeptByEveryChange) {
  write_settings(R"({"schema_version": 5, "enable_gui_bridge": true})");
  auto built = make_device();
  ASSERT_TRUE(send_request<rq::SetHoverHelp>(built, {settings::BrimletHoverHelp::Hidden}).ok());
  // The file gave only its version and the bridge flag; fields left out take their defaults, so
  // nothing but the flag and the changed hover help is set here.
  BrimletGlobalSettings expected;
  expected.hover_help = settings::BrimletHoverHelp::Hidden;
  expected.enable_gui_bridge = true;
  EXPECT_EQ(read_settings(), settings::write_brimlet_global_settings(expected));
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(config_dir())) {
    entries.push_back(e.path().filename());
  }
  // Directory iteration has no specified order. After sorting, the name starting with a dot comes
  // first; the exact list also shows that no copy was set aside, while the lock file stays after
  // the save.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".settings.json.lock", "settings.json"}));
}

TEST_F(SettingsRequestsTest, TheMeterScaleGoesToTheFileAndThenToTheProject) {
  BrimletGlobalSettings file;
  file.meter_scale = BrimletMeterScale::Lufs;
  write_settings(file);
  auto built = make_device();  // takes lufs from the file
  ASSERT_TRUE(built.shared().store_meter_scale(BrimletMeterScale::Dbfs).ok());
  // The project's value is the answer, whatever the file says.
  EXPECT_EQ(*send_request<rq::GetMeterScale>(built), BrimletMeterScale::Dbfs);

  // File and project disagree at this point, lufs against dbfs. The project already holds the
  // requested value, so the request rewrites the file but announces nothing.
  EXPECT_EQ(*send_request<rq::SetMeterScale>(built, {BrimletMeterScale::Dbfs}),
            BrimletMeterScale::Dbfs);
  file.meter_scale = BrimletMeterScale::Dbfs;
  EXPECT_EQ(read_settings(), settings::write_brimlet_global_settings(file));
  EXPECT_TRUE(built.sink->take().empty());

  ASSERT_TRUE(send_request<rq::SetMeterScale>(built, {BrimletMeterScale::Lufs}).ok());
  EXPECT_EQ(describe_all(built.sink->take()),
            std::vector<std::string>{"property brimlet.meter-scale"});
  EXPECT_EQ(*built.shared().read_meter_scale(), BrimletMeterScale::Lufs);

  // The file first: a write that fails leaves the project's value alone.
  ::unsetenv("HOME");
  EXPECT_EQ(outcome(send_request<rq::SetMeterScale>(built, {BrimletMeterScale::Dbfs})),
            "INTERNAL: The user settings directory cannot be resolved");
  EXPECT_EQ(*built.shared().read_meter_scale(), BrimletMeterScale::Lufs);
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(SettingsRequestsTest, TheDiagnosticSettingsAreSentToTheEditorOnEveryRequest) {
  auto built = make_device();
  // Empties the sink and returns the consent values in sending order. A notification of another
  // kind, or a payload of another type, makes std::get or std::any_cast throw and so fails the
  // test.
  auto consent_sent = [&] {
    std::vector<std::optional<bool>> out;
    for (const auto& n : built.sink->take()) {
      const auto& event = std::get<core_device_interface::CustomEvent>(n);
      out.push_back(std::any_cast<settings::BrimletDiagnosticSettings>(*event.payload)
                        .crash_reporting_consent);
    }
    return out;
  };
  EXPECT_EQ(send_request<rq::GetDiagnosticSettings>(built)->crash_reporting_consent, std::nullopt);
  // A second read of an unchanged value sends again, so two events are expected, both without a
  // consent.
  EXPECT_EQ(send_request<rq::GetDiagnosticSettings>(built)->crash_reporting_consent, std::nullopt);
  EXPECT_EQ(consent_sent(), (std::vector<std::optional<bool>>{std::nullopt, std::nullopt}));

  EXPECT_EQ(send_request<rq::SetDiagnosticSettings>(built, {true})->crash_reporting_consent, true);
  EXPECT_EQ(consent_sent(), (std::vector<std::optional<bool>>{true}));
  EXPECT_EQ(send_request<rq::GetDiagnosticSettings>(built)->crash_reporting_consent, true);
  // Discards the event from the read above, so the final check sees only what the failed save
  // sent.
  consent_sent();

  ::unsetenv("HOME");
  EXPECT_EQ(outcome(send_request<rq::SetDiagnosticSettings>(built, {false})),
            "INTERNAL: The user settings directory cannot be resolved");
  EXPECT_TRUE(consent_sent().empty());
}

}  // namespace
}  // namespace brimlet_core_device
