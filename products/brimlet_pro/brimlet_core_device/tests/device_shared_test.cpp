// Construction, the realtime view, the owner interface and the two locked cells.
#include "brimlet_core_device/device_shared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "device_fixture.h"
#include "outcome.h"
#include "parameters/param_info.h"
#include "test_support/alloc_counter.h"
#include "zorv_log/log_capture.h"

namespace brimlet_core_device {
namespace {

using core_device_interface::PortDirection;
using fixtures::describe_all;
using fixtures::outcome;
using settings::BrimletMeterScale;

class DeviceSharedTest : public fixtures::DeviceTest {};

TEST_F(DeviceSharedTest, AFreshDeviceAnswersTheRealtimeQueriesWithoutAllocating) {
  auto built = make_device();
  const core_device_interface::RealtimeView& view = *built.device->realtime_view();
  test_support::AllocationScope scope;
  EXPECT_EQ(view.param_count(), 10u);
  EXPECT_EQ(*view.param_base_value(0), 2.0 / 3.0);
  EXPECT_EQ(*view.param_base_value(9), 0.5);
  auto unknown = view.param_base_value(10);
  EXPECT_EQ(view.audio_port_count(PortDirection::Input), 1u);
  EXPECT_EQ(view.audio_port_count(PortDirection::Output), 1u);
  EXPECT_EQ(view.audio_port_channel_count(0, PortDirection::Input), 2u);
  EXPECT_EQ(view.audio_port_channel_count(1, PortDirection::Output), std::nullopt);
  EXPECT_EQ(view.note_port_count(PortDirection::Input), 0u);
  EXPECT_EQ(view.tail(), core_device_interface::Tail::none());
  EXPECT_EQ(scope.count(), 0u);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), pelvar_error::RealtimeError(pelvar_error::StatusCode::InvalidArgument,
                                                         "Unknown parameter id"));
}

TEST_F(DeviceSharedTest, OwnerInterfaceDescribesPortsAndParameters) {
  auto built = make_device();
  auto owner = built.device->owner_interface();
  EXPECT_EQ(owner->list_param_info()->size(), 10u);
  EXPECT_EQ(owner->list_param_info()->at(2).name, "Bypass");  // host-id order

  auto input = owner->audio_port_info(0, PortDirection::Input);
  ASSERT_TRUE(input.ok());
  EXPECT_EQ(input->name, "Input");
  EXPECT_EQ(input->short_name, "In");
  EXPECT_EQ(input->channel_count, 2u);
  EXPECT_EQ(owner->audio_port_info(0, PortDirection::Output)->short_name, "Out");

  EXPECT_EQ(*owner->param_value_to_text(4, 0.875), "-3.0 dB");
  EXPECT_EQ(*owner->text_to_param_value(4, " -6 dB "), 0.75);

  struct Case {
    std::string got, expected;
  };
  const Case cases[] = {
      {outcome(owner->audio_port_info(1, PortDirection::Input)),
       "NOT_FOUND: Audio port info is not available"},
      {outcome(owner->note_port_info(0, PortDirection::Input)),
       "NOT_FOUND: Note port 0 (input) is not available"},
      {outcome(owner->note_port_info(3, PortDirection::Output)),
       "NOT_FOUND: Note port 3 (output) is not available"},
      {outcome(owner->param_event_output_port_info(0)),
       "NOT_FOUND: ParamEvent output port 0 is not available"},
      {outcome(owner->param_value_to_text(10, 0.5)), "INVALID_ARGUMENT: Unknown parameter id: 10"},
      {outcome(owner->text_to_param_value(11, "1")), "INVALID_ARGUMENT: Unknown parameter id: 11"},
      {outcome(owner->text_to_param_value(4, "loud")),
       "INVALID_ARGUMENT: Invalid Clean Below dB value"},
      {outcome(owner->apply_param_input(10, 0.5)), "INVALID_ARGUMENT: Unknown parameter id: 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST_F(DeviceSharedTest, HostInputIsStoredByTheStoringRuleAndNotEchoed) {
  auto built = make_device();
  auto owner = built.device->owner_interface();
  auto view = built.device->realtime_view();
  ASSERT_TRUE(owner->apply_param_input(8, 0.3).ok());  // Soft Clip Enable
  ASSERT_TRUE(owner->apply_param_input(3, 1.7).ok());  // Dry/Wet
  ASSERT_TRUE(owner->apply_param_input(2, 0.5).ok());  // Bypass
  EXPECT_EQ(*view->param_base_value(8), 0.0);
  EXPECT_EQ(*view->param_base_value(3), 1.0);
  EXPECT_EQ(*view->param_base_value(2), 1.0);
  EXPECT_TRUE(built.sink->take().empty());
}

TEST_F(DeviceSharedTest, ConstructionTakesTheMeterScaleOfTheSettingsFile) {
  std::filesystem::create_directories(config_dir());
  auto settings = settings::BrimletGlobalSettings{};
  settings.meter_scale = BrimletMeterScale::Lufs;
  std::ofstream(config_dir() / "settings.json") << settings::write_brimlet_global_settings(settings);

  auto built = make_device();
  EXPECT_EQ(built.shared().initial_meter_scale, BrimletMeterScale::Lufs);
  EXPECT_EQ(*built.shared().read_meter_scale(), BrimletMeterScale::Lufs);
  EXPECT_EQ(built.shared().user_preset_store.path(), data_dir() / "user_presets.json");
}

TEST_F(DeviceSharedTest, WithoutHomeTheDeviceFallsBackAndStillBuilds) {
  zorv_log::LogCapture capture;
  ::unsetenv("HOME");
  auto built = make_device();

  EXPECT_EQ(built.shared().user_preset_store.path(),
            tmp() / "Quorvane" / "Brimlet Pro" / "user_presets.json");
  EXPECT_EQ(built.shared().initial_meter_scale, BrimletMeterScale::Dbfs);
  bool path_warning = false, scale_warning = false;
  for (const auto& record : capture.take()) {
    if (record.target != kDeviceLogTarget || record.level != zorv_log::Level::Warn) continue;
    path_warning |= record.message.starts_with(
        "failed to resolve Brimlet user preset path; using temporary storage: [INTERNAL] ");
    scale_warning |= record.message.starts_with("failed to load initial meter scale; using default: ");
  }
  EXPECT_TRUE(path_warning);
  EXPECT_TRUE(scale_warning);

  // With no private temporary folder either, presets are never written to a shared one: they
  // stay in memory for the life of the process.
  ::unsetenv("TMPDIR");
  ::unsetenv("XDG_CACHE_HOME");
  auto in_memory = make_device();
  EXPECT_TRUE(in_memory.shared().user_preset_store.path().empty());
  bool storage_warning = false;
  for (const auto& record : capture.take()) {
    storage_warning |= record.message ==
                       "no temporary storage for Brimlet user presets either: [INTERNAL] No "
                       "private temporary folder: $HOME is not set";
  }
  EXPECT_TRUE(storage_warning);
}

TEST_F(DeviceSharedTest, ActivePresetCellNotifiesOnlyRealChanges) {
  auto built = make_device();
  BrimletDeviceShared& shared = built.shared();
  const auto initial = presets::ActivePresetPersistentState::default_state();
  EXPECT_EQ(*shared.read_active_preset(), initial);

  // Equal record: nothing, whatever the notify flag says.
  ASSERT_TRUE(shared.store_active_preset(initial, true).ok());
  EXPECT_TRUE(built.sink->take().empty());

  auto nudged = initial;
  nudged.values.curve = std::nextafter(nudged.values.curve, 1.0);
  ASSERT_TRUE(shared.store_active_preset(nudged, false).ok());
  EXPECT_TRUE(built.sink->take().empty());
  EXPECT_EQ(*shared.read_active_preset(), nudged);

  ASSERT_TRUE(shared.store_active_preset(initial, true).ok());
  EXPECT_EQ(describe_all(built.sink->take()),
            std::vector<std::string>{"property brimlet.active-preset"});

  // -0 equals 0; a NaN never equals itself, so it replaces (and notifies) every time.
  auto negative_zero = initial;
  negative_zero.values.inflate = -0.0;
  ASSERT_TRUE(shared.store_active_preset(negative_zero, true).ok());
  EXPECT_TRUE(built.sink->take().empty());
  auto with_nan = initial;
  with_nan.values.ceiling = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(shared.store_active_preset(with_nan, true).ok());
  ASSERT_TRUE(shared.store_active_preset(with_nan, true).ok());
  EXPECT_EQ(built.sink->take().size(), 2u);
}

TEST_F(DeviceSharedTest, MeterScaleCellReportsWhetherItChanged) {
  auto built = make_device();
  EXPECT_EQ(*built.shared().store_meter_scale(BrimletMeterScale::Dbfs), false);
  EXPECT_EQ(*built.shared().store_meter_scale(BrimletMeterScale::Lufs), true);
  EXPECT_EQ(*built.shared().read_meter_scale(), BrimletMeterScale::Lufs);
  EXPECT_TRUE(built.sink->take().empty());  // the caller announces it
}

TEST_F(DeviceSharedTest, PoisonedCellsRefuseEveryAccessAndKeepTheirValue) {
  auto built = make_device();
  BrimletDeviceShared& shared = built.shared();
  shared.meter_scale.lock().poison();
  shared.active_preset.lock().poison();

  auto changed = presets::ActivePresetPersistentState::default_state();
  changed.name = "Other";
  EXPECT_EQ(outcome(shared.store_meter_scale(BrimletMeterScale::Lufs)),
            "INTERNAL: Failed to update meter scale");
  EXPECT_EQ(outcome(shared.read_meter_scale()), "INTERNAL: Failed to read meter scale");
  EXPECT_EQ(outcome(shared.store_active_preset(changed, true)),
            "INTERNAL: Failed to update active preset state");
  EXPECT_EQ(outcome(shared.read_active_preset()), "INTERNAL: Failed to read active preset state");
  EXPECT_EQ(outcome(shared.active_preset_state()), "INTERNAL: Failed to read active preset state");
  EXPECT_TRUE(built.sink->take().empty());

  shared.meter_scale.clear_poison();
  shared.active_preset.clear_poison();
  EXPECT_EQ(*shared.read_meter_scale(), BrimletMeterScale::Dbfs);
  EXPECT_EQ(shared.read_active_preset()->name, "Default Preset");
}

TEST_F(DeviceSharedTest, ActivePresetTurnsDirtyOnlyThroughItsSevenParameters) {
  auto built = make_device();
  BrimletDeviceShared& shared = built.shared();
  auto owner = built.device->owner_interface();
  EXPECT_EQ(*shared.active_preset_state(), (ActivePresetState{"initial-state", "Default Preset", false}));

  ASSERT_TRUE(owner->apply_param_input(0, 0.1).ok());  // Input Gain is not a preset value
  ASSERT_TRUE(owner->apply_param_input(2, 1.0).ok());  // nor is Bypass
  EXPECT_FALSE(shared.active_preset_state()->dirty);
  ASSERT_TRUE(owner->apply_param_input(9, 0.5 + 0.0000005).ok());  // Curve within 1e-6
  EXPECT_FALSE(shared.active_preset_state()->dirty);
  ASSERT_TRUE(owner->apply_param_input(9, 0.501).ok());
  EXPECT_TRUE(shared.active_preset_state()->dirty);

  ASSERT_TRUE(owner->apply_param_input(9, 0.5).ok());
  auto with_nan = presets::ActivePresetPersistentState::default_state();
  with_nan.values.inflate = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(shared.store_active_preset(with_nan, false).ok());
  EXPECT_TRUE(shared.active_preset_state()->dirty);
}

}  // namespace
}  // namespace brimlet_core_device
