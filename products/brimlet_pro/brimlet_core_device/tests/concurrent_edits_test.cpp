// Edits of the user presets file and the settings file that arrive together, as an editor
// clicking fast or a browser sending a burst makes them: each is applied after the one before
// it, so none is answered ok and then lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "async/local_executor.h"
#include "brimlet_core_device/request_envelope.h"
#include "brimlet_core_device/request_kinds.h"
#include "outcome.h"
#include "quorvane_product_data/edit_lock.h"
#include "run_together.h"
#include "send_request.h"

namespace brimlet_core_device {
namespace {

namespace rq = requests;
using core_device_interface::DeviceRequest;
using fixtures::outcome;
using fixtures::run_together;
using fixtures::send_request;
using settings::BrimletGlobalSettings;

class ConcurrentEditsTest : public fixtures::DeviceTest {};

TEST_F(ConcurrentEditsTest, FiftyMixedEditsSentTogetherAreAllInTheirFiles) {
  auto built = make_device();
  const auto reference = settings::BrimletLoudnessReference::try_from(-20.0f).value();
  // The consent is switched back and forth; the last one sent is the user's choice.
  const bool consents[] = {true, false, true, false, true, false, true, true, false};
  std::vector<std::function<DeviceRequest()>> settings_edits = {
      [] { return rq::into_device_request<rq::SetLanguageSettings>({"de"}); },
      [] {
        return rq::into_device_request<rq::SetHoverHelp>({settings::BrimletHoverHelp::Hidden});
      },
      [] { return rq::into_device_request<rq::SetFrameRate>({settings::BrimletFrameRate::Fps60}); },
      [] { return rq::into_device_request<rq::SetPresetChangeSnapAdjustSettings>({false}); },
      [=] { return rq::into_device_request<rq::SetLoudnessReference>({reference}); },
  };
  for (bool consent : consents) {
    settings_edits.push_back(
        [=] { return rq::into_device_request<rq::SetDiagnosticSettings>({consent}); });
  }

  std::vector<DeviceRequest> requests;
  std::vector<std::string> preset_names;
  size_t next_setting = 0;
  for (int i = 0; i < 50; ++i) {
    if ((i % 7 == 3 || i % 7 == 5) && next_setting < settings_edits.size()) {
      requests.push_back(settings_edits[next_setting++]());
    } else {
      preset_names.push_back("preset " + std::to_string(i));
      requests.push_back(rq::into_device_request<rq::SaveUserPreset>({preset_names.back()}));
    }
  }
  ASSERT_EQ(next_setting, settings_edits.size());

  for (auto& answer : run_together(built, std::move(requests))) {
    EXPECT_TRUE(answer.ok()) << answer.error().display();
  }

  const std::string presets_file = read_data_file("user_presets.json");
  for (const std::string& name : preset_names) {
    EXPECT_NE(presets_file.find("\"name\": \"" + name + "\""), std::string::npos) << name;
  }
  auto listed = send_request<rq::ListPresets>(built);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->presets.size(), presets::preset_catalog({}).size() + preset_names.size());

  BrimletGlobalSettings expected;
  expected.language = settings::BrimletLanguage::German;
  expected.hover_help = settings::BrimletHoverHelp::Hidden;
  expected.frame_rate = settings::BrimletFrameRate::Fps60;
  expected.preset_change_snap_adjust_enabled = false;
  expected.loudness_reference = reference;
  expected.diagnostics.crash_reporting_consent = false;
  EXPECT_EQ(read_data_file("settings.json"), settings::write_brimlet_global_settings(expected));
}

TEST_F(ConcurrentEditsTest, AnEditWhoseRequestIsDroppedIsStillWritten) {
  auto built = make_device();
  {
    auto dropped = built.device->edit_control()->handle_request(
        rq::into_device_request<rq::SaveUserPreset>({"Kept"}));
    // One poll starts the edit; the editor then goes away before the answer.
    async::block_on(async::Future<base::Unit>([&](async::Context& cx) -> async::Poll<base::Unit> {
      (void)dropped.poll(cx);
      return base::Unit{};
    }));
  }
  auto listed = send_request<rq::ListPresets>(built);  // queued behind the dropped edit
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->presets.back().name, "Kept");
}

TEST_F(ConcurrentEditsTest, WhileAnotherProcessHoldsTheFilesEditsShareOneWaitAndReadsDoNotWait) {
  write_data_file("settings.json", R"({"schema_version": 5})");
  write_data_file("user_presets.json", R"({"schema_version": 2, "presets": []})");
  auto built = make_device();
  built.sink->take();
  const std::string held = ": another process kept the file locked for more than 5000 ms";
  const std::string presets_refusal = "INTERNAL: Failed to save Brimlet Pro user presets: " +
                                      data_file("user_presets.json").string() + ": " +
                                      (data_dir() / ".user_presets.json.lock").string() + held;
  {
    // Held as another process's change would hold them, for longer than edits wait.
    auto settings_lock = quorvane_product_data::EditLock::take(data_file("settings.json"));
    auto presets_lock = quorvane_product_data::EditLock::take(data_file("user_presets.json"));
    ASSERT_TRUE(settings_lock.ok() && presets_lock.ok());
    std::vector<DeviceRequest> requests;
    for (int i = 0; i < 3; ++i)
      requests.push_back(rq::into_device_request<rq::SaveUserPreset>({"Mine"}));
    requests.push_back(rq::into_device_request<rq::ListPresets>({}));
    requests.push_back(
        rq::into_device_request<rq::SetMeterScale>({settings::BrimletMeterScale::Lufs}));
    requests.push_back(rq::into_device_request<rq::GetFrameRate>({}));
    for (int i = 0; i < 2; ++i)
      requests.push_back(rq::into_device_request<rq::SaveUserPreset>({"Mine"}));
    std::vector<size_t> answered;
    std::vector<std::string> answers;
    for (auto& answer : run_together(built, std::move(requests), {}, &answered)) {
      answers.push_back(outcome(answer));
    }
    // The five saves queued behind one wait fail together when it runs out, with its message.
    const std::vector<size_t> saves = {0, 1, 2, 6, 7};
    for (size_t save : saves) EXPECT_EQ(answers[save], presets_refusal);
    EXPECT_EQ(answers[4], "INTERNAL: Failed to save Brimlet global settings: " +
                              data_file("settings.json").string() + ": " +
                              (config_dir() / ".settings.json.lock").string() + held);
    // The reads queued behind the waiting edits are answered from the files as they are, before
    // the edits give up.
    const auto place = [&](size_t request) {
      return std::find(answered.begin(), answered.end(), request) - answered.begin();
    };
    EXPECT_LT(place(3), place(0));
    EXPECT_LT(place(5), place(4));
    EXPECT_EQ(answers[3], "ok");
    EXPECT_EQ(answers[5], "ok");
  }
  EXPECT_EQ(read_data_file("settings.json"), R"({"schema_version": 5})");
  EXPECT_EQ(read_data_file("user_presets.json"), R"({"schema_version": 2, "presets": []})");
  EXPECT_EQ(*built.shared().read_meter_scale(), settings::BrimletMeterScale::Dbfs);
  EXPECT_TRUE(built.sink->take().empty());

  // Once the other change is over, edits go through again.
  EXPECT_TRUE(send_request<rq::SaveUserPreset>(built, {"Mine"}).ok());
  EXPECT_TRUE(send_request<rq::SetDiagnosticSettings>(built, {false}).ok());
}

TEST_F(ConcurrentEditsTest, DestroyingTheInstanceEndsItsEditsWaitForAnotherProcess) {
  write_data_file("settings.json", R"({"schema_version": 5})");
  write_data_file("user_presets.json", R"({"schema_version": 2, "presets": []})");
  auto built = make_device();
  auto settings_lock = quorvane_product_data::EditLock::take(data_file("settings.json"));
  auto presets_lock = quorvane_product_data::EditLock::take(data_file("user_presets.json"));
  ASSERT_TRUE(settings_lock.ok() && presets_lock.ok());
  std::vector<DeviceRequest> requests;
  requests.push_back(rq::into_device_request<rq::SaveUserPreset>({"Mine"}));
  requests.push_back(
      rq::into_device_request<rq::SetFrameRate>({settings::BrimletFrameRate::Fps60}));
  std::vector<std::string> answers;
  // The host destroys the instance while its edits wait; the other process still holds both
  // files when the answers come.
  for (auto& answer :
       run_together(built, std::move(requests), [&] { built.device->prepare_to_delete(); })) {
    answers.push_back(outcome(answer));
  }
  const std::string closed = ": the plug-in was closed before another process let go of the file";
  EXPECT_EQ(answers, (std::vector<std::string>{
                         "INTERNAL: Failed to save Brimlet Pro user presets: " +
                             data_file("user_presets.json").string() + ": " +
                             (data_dir() / ".user_presets.json.lock").string() + closed,
                         "INTERNAL: Failed to save Brimlet global settings: " +
                             data_file("settings.json").string() + ": " +
                             (config_dir() / ".settings.json.lock").string() + closed,
                     }));
  EXPECT_EQ(read_data_file("settings.json"), R"({"schema_version": 5})");
  EXPECT_EQ(read_data_file("user_presets.json"), R"({"schema_version": 2, "presets": []})");
}

TEST_F(ConcurrentEditsTest, AConsentThatCannotBeStoredIsAnsweredWithAnError) {
  // A plain file where the settings folder should be: the write fails.
  std::filesystem::create_directories(config_dir().parent_path());
  std::ofstream(config_dir()) << "in the way";
  auto built = make_device();
  built.sink->take();
  auto refused = send_request<rq::SetDiagnosticSettings>(built, {false});
  EXPECT_EQ(
      outcome(refused).rfind("INTERNAL: Failed to create Brimlet global settings directory: ", 0),
      0u)
      << outcome(refused);
  EXPECT_TRUE(built.sink->take().empty());  // the editor is not told of a choice not stored
}

}  // namespace
}  // namespace brimlet_core_device
