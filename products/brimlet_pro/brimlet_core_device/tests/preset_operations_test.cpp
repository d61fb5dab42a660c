#include "brimlet_core_device/preset_operations.h"

#include <gtest/gtest.h>

#include "brimlet_core_device/request_kinds.h"
#include "outcome.h"
#include "send_request.h"

namespace brimlet_core_device {
namespace {

namespace rq = requests;
using core_device_interface::ParamValueChanged;
using fixtures::describe_all;
using fixtures::outcome;
using fixtures::send_request;
using parameters::BrimletParamId;
using presets::PresetStepDirection;

class PresetOperationsTest : public fixtures::DeviceTest {
 protected:
  void write_user_presets(std::string_view presets) {
    write_data_file("user_presets.json", std::string(R"({"schema_version": 2, "presets": [)") +
                                             std::string(presets) + "]}");
  }
  std::string user_preset_file() const { return read_data_file("user_presets.json"); }
  static ActivePresetState active(const Built& built) {
    return *send_request<rq::GetActivePreset>(built);
  }
  static std::vector<std::string> ids(const presets::PresetCatalog& catalog) {
    std::vector<std::string> out;
    for (const auto& p : catalog.presets) out.push_back(p.id);
    return out;
  }
};

TEST_F(PresetOperationsTest, ApplyingAPresetSendsOneGesturePerValueInOrder) {
  auto built = make_device();
  auto applied = send_request<rq::ApplyPreset>(built, {"mastering-gentle"});
  ASSERT_TRUE(applied.ok());
  EXPECT_EQ(applied->active, (ActivePresetState{"mastering-gentle", "Mastering Gentle", false}));

  auto sent = built.sink->take();
  ASSERT_EQ(sent.size(), 1u + 7u * 3u);
  EXPECT_EQ(fixtures::describe(sent[0]), "property brimlet.active-preset");
  const std::pair<uint32_t, double> expected[] = {
      {3, 1.0}, {8, 1.0}, {9, 0.69}, {4, 0.875}, {7, 0.0}, {6, 0.0}, {5, 0.9583333333333334}};
  for (size_t i = 0; i < 7; ++i) {
    const auto [id, value] = expected[i];
    EXPECT_EQ(fixtures::describe(sent[1 + 3 * i]), "begin " + std::to_string(id));
    const auto& changed = std::get<ParamValueChanged>(sent[2 + 3 * i]);
    EXPECT_EQ(changed.param_id, id);
    EXPECT_DOUBLE_EQ(changed.value, value) << id;
    EXPECT_TRUE(changed.notify_host);
    EXPECT_EQ(fixtures::describe(sent[3 + 3 * i]), "end " + std::to_string(id));
  }
}

TEST_F(PresetOperationsTest, ReapplyingTheActivePresetResetsItsSevenValuesOnly) {
  auto built = make_device();
  auto& controls = *built.shared().controls;
  controls.store(BrimletParamId::InputGain, 0.25);
  controls.store(BrimletParamId::Bypass, 1.0);
  controls.store(BrimletParamId::Curve, 0.9);
  controls.store(BrimletParamId::Ceiling, 0.5);
  EXPECT_TRUE(active(built).dirty);

  auto applied = send_request<rq::ApplyPreset>(built, {"initial-state"});
  ASSERT_TRUE(applied.ok());
  EXPECT_FALSE(applied->active.dirty);
  EXPECT_EQ(controls.load(BrimletParamId::Curve), 0.5);
  EXPECT_EQ(controls.load(BrimletParamId::Ceiling), 1.0);
  EXPECT_EQ(controls.load(BrimletParamId::InputGain), 0.25);
  EXPECT_EQ(controls.load(BrimletParamId::Bypass), 1.0);
  // The record did not change: no "brimlet.active-preset", but every value is sent again.
  auto sent = describe_all(built.sink->take());
  EXPECT_EQ(sent.size(), 21u);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "property brimlet.active-preset"), 0);

  EXPECT_EQ(outcome(send_request<rq::ApplyPreset>(built, {"nope"})),
            "INVALID_ARGUMENT: Unknown preset id: nope");
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(PresetOperationsTest, OnlyTheSevenPresetValuesBeyondTheToleranceMakeItDirty) {
  auto built = make_device();
  ASSERT_TRUE(send_request<rq::ApplyPreset>(built, {"mastering-gentle"}).ok());
  auto& controls = *built.shared().controls;
  struct Case {
    BrimletParamId row;
    double value;
    bool dirty;
  };
  const Case cases[] = {
      {BrimletParamId::InputGain, 0.1, false},
      {BrimletParamId::Curve, 0.69 + 0.0000005, false},
      {BrimletParamId::Curve, 0.69 + 0.001, true},
  };
  for (const auto& c : cases) {
    controls.store(c.row, c.value);
    EXPECT_EQ(active(built).dirty, c.dirty) << c.value;
  }
}

TEST_F(PresetOperationsTest, SteppingWrapsAroundTheCatalog) {
  auto built = make_device();
  auto step = [&](PresetStepDirection d) {
    return send_request<rq::StepActivePreset>(built, {d})->active.preset_id;
  };
  EXPECT_EQ(step(PresetStepDirection::Previous), "bass-density");
  EXPECT_EQ(step(PresetStepDirection::Next), "initial-state");
  EXPECT_EQ(step(PresetStepDirection::Next), "mastering-gentle");

  write_user_presets(R"({"id": "user:5", "name": "Mine", "values":
      {"dry_wet": 1.5, "curve": 0.5, "clean_below": 0.875, "ceiling": 1.0}})");
  auto with_user = make_device();
  auto applied = send_request<rq::StepActivePreset>(with_user, {PresetStepDirection::Previous});
  ASSERT_TRUE(applied.ok());
  EXPECT_EQ(applied->active.preset_id, "user:5");
  // A hand-edited value above 1 is stored clamped, so the preset reads as changed at once.
  EXPECT_EQ(with_user.shared().controls->load(BrimletParamId::DryWet), 1.0);
  EXPECT_TRUE(applied->active.dirty);
}

TEST_F(PresetOperationsTest, UserPresetsAreSavedRenamedOverwrittenAndDeleted) {
  write_user_presets(R"({"id": "user:5", "name": "Mine", "values":
      {"dry_wet": 1.0, "curve": 0.5, "clean_below": 0.875, "ceiling": 1.0}})");
  auto built = make_device();
  auto& controls = *built.shared().controls;
  controls.store(BrimletParamId::Curve, 0.8);

  auto saved = send_request<rq::SaveUserPreset>(built, {"  Warm  "});
  ASSERT_TRUE(saved.ok()) << outcome(saved);
  const std::string id = saved->active.preset_id;
  EXPECT_EQ(id.rfind("user:", 0), 0u);
  EXPECT_EQ(saved->active, (ActivePresetState{id, "Warm", false}));
  EXPECT_EQ(ids(saved->catalog).back(), id);
  EXPECT_NE(user_preset_file().find(R"("name": "Warm")"), std::string::npos);
  EXPECT_EQ(describe_all(built.sink->take()),
            std::vector<std::string>{"property brimlet.active-preset"});

  // Renaming the active preset changes only its name: its values, and so its dirty flag, stay.
  controls.store(BrimletParamId::Curve, 0.3);
  auto renamed = send_request<rq::RenameUserPreset>(built, {id, "Warmer"});
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ(renamed->active, (ActivePresetState{id, "Warmer", true}));

  // Overwriting while a factory preset is active makes the overwritten preset active, clean.
  ASSERT_TRUE(send_request<rq::ApplyPreset>(built, {"initial-state"}).ok());
  controls.store(BrimletParamId::Inflate, 0.4);
  auto overwritten = send_request<rq::OverwriteUserPreset>(built, {id});
  ASSERT_TRUE(overwritten.ok());
  EXPECT_EQ(overwritten->active, (ActivePresetState{id, "Warmer", false}));

  // Renaming another preset leaves the active one alone.
  ASSERT_TRUE(send_request<rq::RenameUserPreset>(built, {"user:5", "Yours"}).ok());
  EXPECT_EQ(active(built), (ActivePresetState{id, "Warmer", false}));

  // A deleted active preset stays the active one; stepping on leaves the catalog's end.
  auto deleted = send_request<rq::DeleteUserPreset>(built, {id});
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(ids(deleted->catalog).back(), "user:5");
  EXPECT_EQ(active(built), (ActivePresetState{id, "Warmer", false}));
  EXPECT_EQ(
      send_request<rq::StepActivePreset>(built, {PresetStepDirection::Next})->active.preset_id,
      "initial-state");
}

TEST_F(PresetOperationsTest, RefusedLibraryEditsWriteNothing) {
  write_user_presets(R"({"id": "user:5", "name": "Mine", "values":
      {"dry_wet": 1.0, "curve": 0.5, "clean_below": 0.875, "ceiling": 1.0}})");
  auto built = make_device();
  const std::string before = user_preset_file();
  const std::pair<std::string, std::string> cases[] = {
      {outcome(send_request<rq::SaveUserPreset>(built, {"   "})),
       "INVALID_ARGUMENT: Preset name must not be empty"},
      {outcome(send_request<rq::OverwriteUserPreset>(built, {"initial-state"})),
       "INVALID_ARGUMENT: Factory presets cannot be modified: initial-state"},
      {outcome(send_request<rq::RenameUserPreset>(built, {"initial-state", "X"})),
       "INVALID_ARGUMENT: Factory presets cannot be modified: initial-state"},
      {outcome(send_request<rq::DeleteUserPreset>(built, {"initial-state"})),
       "INVALID_ARGUMENT: Factory presets cannot be modified: initial-state"},
      {outcome(send_request<rq::DeleteUserPreset>(built, {"user:9"})),
       "INVALID_ARGUMENT: Unknown user preset id: user:9"},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
  EXPECT_EQ(user_preset_file(), before);
  EXPECT_EQ(active(built).preset_id, "initial-state");
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(PresetOperationsTest, ListingReadsTheFileAnew) {
  auto built = make_device();
  write_user_presets(R"({"id": "user:5", "name": "Mine", "values":
      {"dry_wet": 1.0, "curve": 0.5, "clean_below": 0.875, "ceiling": 1.0}})");
  auto listed = send_request<rq::ListPresets>(built);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->presets.size(), 10u);
  EXPECT_EQ(listed->presets.front().id, "initial-state");
  EXPECT_EQ(listed->presets.back().id, "user:5");
  EXPECT_EQ(listed->presets.back().origin, presets::PresetOrigin::User);
  // The library read is now the one apply works on.
  EXPECT_TRUE(send_request<rq::ApplyPreset>(built, {"user:5"}).ok());
}

}  // namespace
}  // namespace brimlet_core_device
