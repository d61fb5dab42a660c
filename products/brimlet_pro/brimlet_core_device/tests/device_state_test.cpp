// Saving the device into a project and loading it back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brimlet_core_device/device_shared.h"
#include "brimlet_core_device/editor_state.h"
#include "brimlet_core_device/state_records.h"
#include "device_fixture.h"
#include "outcome.h"
#include "zorv_core_device/state_envelope.h"

namespace brimlet_core_device {
namespace {

using core_device_interface::CustomEvent;
using core_device_interface::DevicePersistentState;
using core_device_interface::ParamValueChanged;
using fixtures::describe_all;
using fixtures::outcome;
using Sent = std::vector<std::string>;

std::vector<uint8_t> bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}
std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::map<std::string, std::string> properties_as_text(const DevicePersistentState& state) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : state.custom_properties) out[key] = text(value);
  return out;
}

class DeviceStateTest : public fixtures::DeviceTest {
 protected:
  // A device whose every setting differs from a new one's.
  Built changed_device() {
    auto built = make_device();
    BrimletDeviceShared& shared = built.shared();
    auto owner = built.device->owner_interface();
    for (uint32_t id = 0; id < 10; ++id) {
      EXPECT_TRUE(owner->apply_param_input(id, 0.1 * id + 0.05).ok());
    }
    EXPECT_TRUE(shared.set_phase_mode("minimum_phase").ok());
    SetOversamplingPayload p;
    p.mode = "custom";
    p.custom_factor = 32;
    p.filter_order = 10;
    p.adaa_enabled = false;
    p.strict_ceiling = "hard_clip";
    EXPECT_TRUE(shared.set_oversampling(p).ok());
    shared.set_clip_bounds_link(true);
    EXPECT_TRUE(shared.store_meter_scale(settings::BrimletMeterScale::Lufs).ok());
    auto preset = presets::ActivePresetPersistentState::default_state();
    preset.preset_id = "user:7";
    preset.name = "Mine \"quoted\"";
    preset.values.curve = 2.0 / 3.0;
    EXPECT_TRUE(shared.store_active_preset(preset, false).ok());
    built.sink->take();
    return built;
  }
};

TEST_F(DeviceStateTest, ANewDeviceSavesFourProperties) {
  auto built = make_device();
  auto state = built.device->owner_interface()->save_state();
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state->device_state_version, 1u);
  const std::map<uint32_t, double> params = {{0, 2.0 / 3.0}, {1, 2.0 / 3.0}, {2, 0.0}, {3, 1.0},
                                             {4, 0.875},     {5, 1.0},       {6, 0.0}, {7, 0.0},
                                             {8, 1.0},       {9, 0.5}};
  EXPECT_EQ(state->params, params);
  const std::map<std::string, std::string> expected = {
      {"brimlet.state-meta", R"({"device_schema_version":4})"},
      {"brimlet.meter-scale", R"("dbfs")"},
      {"brimlet.oversampling",
       R"({"mode":2,"custom_factor":8,"filter_order":8,"adaa_enabled":true,"strict_ceiling":"limiter"})"},
      {"brimlet.active-preset",
       R"({"preset_id":"initial-state","name":"Default Preset","values":{"dry_wet":1.0,"soft_clip_enable":1.0,"curve":0.5,"clean_below":0.875,"ceiling":1.0,"inflate":0.0,"inflate_enable":0.0}})"},
  };
  EXPECT_EQ(properties_as_text(*state), expected);

  // At the persisted defaults (balanced) the oversampling property is left out.
  SetOversamplingPayload balanced;
  balanced.mode = "balanced";
  ASSERT_TRUE(built.shared().set_oversampling(balanced).ok());
  auto again = built.device->owner_interface()->save_state();
  EXPECT_EQ(again->custom_properties.size(), 3u);
  EXPECT_FALSE(again->custom_properties.contains("brimlet.oversampling"));
}

TEST_F(DeviceStateTest, ReloadingASavedStateRestoresItQuietly) {
  auto source = changed_device();
  auto saved = source.device->owner_interface()->save_state();
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->custom_properties.size(), 6u);

  auto target = make_device();
  target.shared().sample_rate.store(48000.0);
  target.shared().has_activated.store(true);
  // Carried through the host's envelope, as a project would be.
  auto unwrapped = zorv_core_device::decode_state_envelope(
      zorv_core_device::encode_state_envelope(*saved));
  ASSERT_TRUE(unwrapped.ok());
  ASSERT_TRUE(target.device->load_state(*unwrapped).ok());

  auto resaved = target.device->owner_interface()->save_state();
  ASSERT_TRUE(resaved.ok());
  EXPECT_EQ(zorv_core_device::encode_state_envelope(*resaved),
            zorv_core_device::encode_state_envelope(*saved));

  auto sent = target.sink->take();
  // Ten editor-only values in id order, the latency the new settings give, then the editor
  // state; no custom-property change.
  const uint32_t latency = target.shared().settings_latency();
  Sent expected;
  for (uint32_t id = 0; id < 10; ++id) {
    const auto& v = std::get<ParamValueChanged>(sent[id]);
    EXPECT_EQ(v.param_id, id);
    EXPECT_FALSE(v.notify_host);
    EXPECT_EQ(v.value, saved->params.at(id));
    expected.push_back(fixtures::describe(sent[id]));
  }
  expected.push_back("latency " + std::to_string(latency));
  expected.push_back("event marker");
  expected.push_back("event editor_state");
  EXPECT_EQ(describe_all(sent), expected);

  const auto& editor = std::any_cast<const EditorState&>(*std::get<CustomEvent>(sent.back()).payload);
  EXPECT_EQ(editor.phase_mode.value, "minimum_phase");
  EXPECT_EQ(editor.oversampling.state, (OversamplingState{"custom", 32, 32, 10, false, "hard_clip"}));
  EXPECT_EQ(editor.active_preset, (ActivePresetState{"user:7", "Mine \"quoted\"", true}));
  EXPECT_TRUE(editor.clip_bounds_link.linked);
  EXPECT_EQ(editor.meter_scale, settings::BrimletMeterScale::Lufs);
}

TEST_F(DeviceStateTest, ReloadingANewDevicesStateSendsNoLatencyChange) {
  auto built = make_device();
  auto saved = built.device->owner_interface()->save_state();
  ASSERT_TRUE(built.device->load_state(*saved).ok());
  Sent expected;
  for (const char* v : {"value 0 0.0 dB editor", "value 1 0.0 dB editor", "value 2 Off editor",
                        "value 3 100 % editor", "value 4 -3.0 dB editor", "value 5 0.0 dB editor",
                        "value 6 0 % editor", "value 7 Off editor", "value 8 On editor",
                        "value 9 0 editor", "event editor_state"}) {
    expected.push_back(v);
  }
  EXPECT_EQ(describe_all(built.sink->take()), expected);
}

// A state that is refused leaves every parameter and setting as it was and sends nothing.
TEST_F(DeviceStateTest, ARefusedStateChangesNothing) {
  auto valid = [] {
    DevicePersistentState s;
    s.device_state_version = 1;
    for (uint32_t id = 0; id < 10; ++id) s.params[id] = 0.3;
    s.custom_properties["brimlet.state-meta"] = bytes(R"({"device_schema_version":4})");
    s.custom_properties["brimlet.meter-scale"] = bytes(R"("dbfs")");
    s.custom_properties["brimlet.phase-mode"] = bytes(R"({"value":"linear_phase"})");
    s.custom_properties["brimlet.clip-bounds-link"] = bytes(R"({"linked":false})");
    return s;
  };
  auto with = [&](std::string key, std::string_view value) {
    auto s = valid();
    s.custom_properties[key] = bytes(value);
    return s;
  };
  auto oversampling = [](std::string_view fields) {
    return std::string(R"({"mode":3,)") + std::string(fields) +
           R"(,"adaa_enabled":true,"strict_ceiling":"off"})";
  };
  struct Case {
    DevicePersistentState state;
    std::string expected_start;
  };
  std::vector<Case> cases;
  {
    auto s = valid();
    s.device_state_version = 2;
    cases.push_back({s, "DATA_LOSS: unsupported plugin state format_version: 2"});
  }
  cases.push_back({with("brimlet.state-meta", R"({"device_schema_version":3})"),
                   "DATA_LOSS: Unsupported Brimlet device schema version: 3"});
  cases.push_back({with("brimlet.state-meta", "{"),
                   "DATA_LOSS: Failed to restore Brimlet state metadata: "});
  cases.push_back({with("brimlet.meter-scale", R"("loud")"),
                   "DATA_LOSS: Failed to restore meter scale: unknown variant `loud`"});
  cases.push_back({with("brimlet.oversampling", oversampling(R"("custom_factor":4,"filter_order":8)")),
                   "INVALID_ARGUMENT: Unknown custom oversampling factor: 4"});
  cases.push_back({with("brimlet.oversampling", oversampling(R"("custom_factor":8,"filter_order":7)")),
                   "INVALID_ARGUMENT: Unknown IIR filter order: 7"});
  cases.push_back({with("brimlet.oversampling", R"({"mode":1})"),
                   "DATA_LOSS: Failed to restore oversampling settings: missing field `custom_factor`"});
  cases.push_back({with("brimlet.phase-mode", R"({"value":"sideways"})"),
                   "INVALID_ARGUMENT: Unknown phase mode: sideways"});
  cases.push_back({with("brimlet.clip-bounds-link", "true"),
                   "DATA_LOSS: Failed to restore clip bounds link: invalid type: boolean `true`"});
  cases.push_back({with("brimlet.active-preset", "[]"),
                   "DATA_LOSS: Failed to restore active preset state: invalid length 0"});
  {
    auto s = valid();
    s.params[12] = 0.5;  // after ids 0 to 9
    cases.push_back({s, "INVALID_ARGUMENT: Unknown parameter id: 12"});
    s.custom_properties.clear();  // also on the reset-to-defaults path
    cases.push_back({s, "INVALID_ARGUMENT: Unknown parameter id: 12"});
  }

  for (auto& c : cases) {
    auto built = changed_device();
    built.shared().has_activated.store(true);
    auto before = built.device->owner_interface()->save_state();
    ASSERT_TRUE(before.ok());
    const std::string got = outcome(built.device->load_state(std::move(c.state)));
    EXPECT_TRUE(got.starts_with(c.expected_start)) << got;
    auto after = built.device->owner_interface()->save_state();
    EXPECT_EQ(after->params, before->params) << c.expected_start;
    EXPECT_EQ(after->custom_properties, before->custom_properties) << c.expected_start;
    EXPECT_TRUE(built.sink->take().empty()) << c.expected_start;
  }
}

TEST_F(DeviceStateTest, AnOlderEnvelopeOfAnotherFormatIsRefusedByTheDevice) {
  auto built = changed_device();
  auto before = built.device->owner_interface()->save_state();
  auto state = zorv_core_device::decode_state_envelope(
      bytes(R"({"format_version":2,"params":[{"param_id":0,"value":0.5}]})"));
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(outcome(built.device->load_state(*state)),
            "DATA_LOSS: unsupported plugin state format_version: 2");
  EXPECT_EQ(built.device->owner_interface()->save_state()->params, before->params);
}

TEST_F(DeviceStateTest, AStateWithoutDevicePropertiesResetsTheSettingsFirst) {
  auto built = changed_device();
  DevicePersistentState state;
  state.device_state_version = 1;
  state.params = {{5, 0.5}, {2, 0.5}};  // Ceiling, Bypass
  ASSERT_TRUE(built.device->load_state(state).ok());

  auto saved = built.device->owner_interface()->save_state();
  const std::map<uint32_t, double> params = {{0, 2.0 / 3.0}, {1, 2.0 / 3.0}, {2, 1.0}, {3, 1.0},
                                             {4, 0.875},     {5, 0.5},       {6, 0.0}, {7, 0.0},
                                             {8, 1.0},       {9, 0.5}};
  EXPECT_EQ(saved->params, params);
  // Balanced, linear phase, unlinked, initial meter scale, default preset: only the
  // always-written properties remain.
  std::vector<std::string> keys;
  for (const auto& [key, value] : saved->custom_properties) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"brimlet.active-preset", "brimlet.meter-scale",
                                            "brimlet.state-meta"}));
  EXPECT_EQ(text(saved->custom_properties.at("brimlet.meter-scale")), R"("dbfs")");
  EXPECT_EQ(*built.shared().read_active_preset(),
            presets::ActivePresetPersistentState::default_state());
  const Sent sent = describe_all(built.sink->take());
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], "value 2 On editor");
  EXPECT_EQ(sent[1], "value 5 -12.0 dB editor");
  EXPECT_EQ(sent.back(), "event editor_state");
}

TEST_F(DeviceStateTest, MetadataAloneResetsTheSettingsButKeepsUnlistedParameters) {
  auto built = changed_device();
  auto before = built.device->owner_interface()->save_state();
  DevicePersistentState state;
  state.device_state_version = 1;
  state.custom_properties["brimlet.state-meta"] = bytes(R"({"device_schema_version":4})");
  ASSERT_TRUE(built.device->load_state(state).ok());

  auto saved = built.device->owner_interface()->save_state();
  EXPECT_EQ(saved->params, before->params);
  EXPECT_EQ(saved->custom_properties.size(), 3u);
  EXPECT_EQ(built.shared().oversampling_edit_state().state,
            (OversamplingState{"balanced", 8, 4, 8, true, "limiter"}));
  EXPECT_EQ(built.shared().phase_mode_state().value, "linear_phase");
  EXPECT_FALSE(built.shared().clip_bounds_link_state().linked);
}

TEST_F(DeviceStateTest, RestoredValuesFollowTheStoringRule) {
  auto built = make_device();
  DevicePersistentState state;
  state.device_state_version = 1;
  state.custom_properties["brimlet.state-meta"] = bytes(R"({"device_schema_version":4})");
  state.custom_properties["brimlet.oversampling"] =
      bytes(R"({"mode":3,"custom_factor":256,"filter_order":8,"adaa_enabled":true,"strict_ceiling":true})");
  state.params = {{2, 0.5}, {7, 0.4999}, {3, 1.5}, {6, -0.2}, {8, std::nan("")}};
  ASSERT_TRUE(built.device->load_state(state).ok());

  const auto& view = *built.device->realtime_view();
  EXPECT_EQ(*view.param_base_value(2), 1.0);
  EXPECT_EQ(*view.param_base_value(7), 0.0);
  EXPECT_EQ(*view.param_base_value(3), 1.0);
  EXPECT_EQ(*view.param_base_value(6), 0.0);
  EXPECT_FALSE(std::isnan(*view.param_base_value(8)));
  EXPECT_EQ(built.shared().oversampling_edit_state().state,
            (OversamplingState{"custom", 64, 64, 8, true, "hard_clip"}));
}

TEST_F(DeviceStateTest, PoisonedCellsFailTheSaveAndTheLoadWithoutChanges) {
  auto built = changed_device();
  auto before = built.device->owner_interface()->save_state();
  built.shared().active_preset.lock().poison();
  EXPECT_EQ(outcome(built.device->owner_interface()->save_state()),
            "INTERNAL: Failed to read active preset state");
  auto fresh = make_device().device->owner_interface()->save_state();
  EXPECT_EQ(outcome(built.device->load_state(*fresh)),
            "INTERNAL: Failed to read active preset state");
  built.shared().active_preset.clear_poison();
  EXPECT_EQ(built.device->owner_interface()->save_state()->custom_properties,
            before->custom_properties);
  EXPECT_TRUE(built.sink->take().empty());

  built.shared().meter_scale.lock().poison();
  EXPECT_EQ(outcome(built.device->owner_interface()->save_state()),
            "INTERNAL: Failed to read meter scale");
}

}  // namespace
}  // namespace brimlet_core_device
