#include "brimlet_core_device/brimlet_device.h"

#include "brimlet_core_device/edit_control.h"
#include "precision_processor/precision_processor.h"
#include "settings/product_folders.h"
#include "zorv_log/log.h"

namespace brimlet_core_device {
namespace {

using pelvar_error::PelvarError;

// An empty path when no folder can be had: no user preset is kept then, not even for the life
// of the process; the library reads as empty and each save fails because the folder cannot be
// resolved.
std::filesystem::path user_preset_path() {
  auto dir = settings::resolve_brimlet_product_data_dir();
  if (dir.ok()) return *dir / settings::kUserPresetFileName;
  ZLOG_WARN(kDeviceLogTarget,
            "failed to resolve Brimlet user preset path; using temporary storage: {}", dir.error());
  auto temp = settings::brimlet_temporary_storage_dir();
  if (temp.ok()) return *temp / settings::kUserPresetFileName;
  ZLOG_WARN(kDeviceLogTarget, "no temporary storage for Brimlet user presets either: {}",
            temp.error());
  return {};
}

settings::BrimletMeterScale initial_meter_scale() {
  auto loaded = settings::load_brimlet_global_settings_blocking();
  if (loaded.ok()) return loaded->meter_scale;
  ZLOG_WARN(kDeviceLogTarget, "failed to load initial meter scale; using default: {}",
            loaded.error());
  return settings::BrimletMeterScale::Dbfs;
}

}  // namespace

std::unique_ptr<BrimletDevice> BrimletDevice::new_boxed(
    std::shared_ptr<core_device_interface::DeviceNotificationSink> sink,
    quorvane_plugin_diagnostics::DiagnosticsInstance diagnostics_instance,
    BrimletDeviceServices services) {
  const std::filesystem::path presets_path = user_preset_path();
  UserPresetStore store = UserPresetStore::open(
      presets_path, quorvane_user_presets::UserPresetFileConfig{kProductLabel,
                                                                kUserPresetSchemaVersion});
  const settings::BrimletMeterScale scale = initial_meter_scale();
  return std::make_unique<BrimletDevice>(
      std::make_shared<BrimletDeviceShared>(std::move(sink), std::move(store), scale,
                                            std::move(diagnostics_instance), std::move(services)));
}

BrimletDevice::BrimletDevice(std::shared_ptr<BrimletDeviceShared> shared)
    : shared_(std::move(shared)) {}

std::shared_ptr<core_device_interface::RealtimeView> BrimletDevice::realtime_view() {
  return shared_;
}

std::shared_ptr<core_device_interface::OwnerInterface> BrimletDevice::owner_interface() {
  return shared_;
}

std::shared_ptr<core_device_interface::EditControl> BrimletDevice::edit_control() {
  return std::make_shared<BrimletEditControl>(shared_);
}

std::shared_ptr<core_device_interface::RenderControl> BrimletDevice::render_control() {
  return nullptr;
}

base::Result<core_device_interface::DeviceActivation, PelvarError> BrimletDevice::activate(
    const core_device_interface::DeviceActivationConfig& config) {
  shared_->telemetry->begin_session(config.sample_rate);
  shared_->sample_rate.store(config.sample_rate);
  auto processor = std::make_unique<precision_processor::PrecisionProcessor>(
      shared_->controls, shared_->telemetry, static_cast<uint64_t>(config.max_frames),
      config.sample_rate);
  // The processor takes its oversampling and strict-ceiling settings from the same cells, so
  // the latency of the settings in force is the latency of the processor as built.
  const uint32_t latency = shared_->settings_latency();
  shared_->has_activated.store(true);
  return core_device_interface::DeviceActivation{std::move(processor), latency};
}

base::Status<PelvarError> BrimletDevice::deactivate(
    std::unique_ptr<core_device_interface::Processor> processor) {
  shared_->telemetry->end_session();
  processor.reset();
  return base::ok_status<PelvarError>();
}

BrimletDevice::~BrimletDevice() { shared_->end_file_edit_waits(); }

void BrimletDevice::prepare_to_delete() { shared_->end_file_edit_waits(); }

base::Status<PelvarError> BrimletDevice::load_state(
    core_device_interface::DevicePersistentState state) {
  return shared_->load_state(std::move(state));
}

bool BrimletDevice::can_apply_audio_port_layout(
    const core_device_interface::AudioPortLayout& layout) {
  return check_audio_port_layout(layout).ok();
}

base::Status<PelvarError> BrimletDevice::apply_audio_port_layout(
    const core_device_interface::AudioPortLayout& layout) {
  auto channels = check_audio_port_layout(layout);
  if (!channels.ok()) return base::err(std::move(channels).error());
  shared_->channel_count.store(*channels);
  return base::ok_status<PelvarError>();
}

}  // namespace brimlet_core_device
