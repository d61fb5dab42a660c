#include "brimlet_core_device/settings_requests.h"

#include <fmt/format.h>

#include <any>

#include "brimlet_core_device/src/job_future.h"
#include "brimlet_core_device/src/settings_sequence.h"
#include "settings/product_folders.h"

namespace brimlet_core_device {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;
using settings::BrimletGlobalSettings;

namespace {

LanguageSettingsState language_state(settings::BrimletLanguage language) {
  return LanguageSettingsState{
      language, {settings::kBrimletLanguages.begin(), settings::kBrimletLanguages.end()}};
}

void send_diagnostic_settings(const BrimletDeviceShared& shared,
                              const settings::BrimletDiagnosticSettings& diagnostics) {
  shared.notify(core_device_interface::CustomEvent{std::make_shared<const std::any>(diagnostics)});
}

}  // namespace

std::shared_ptr<pelvar_worker_pool::SerialQueue> settings_file_queue() {
  // Without a path the job itself fails; any one key serves that.
  auto path = settings::brimlet_global_settings_path();
  return pelvar_worker_pool::SerialQueue::for_key(path.ok() ? path->string() : "settings.json");
}

SettingsFuture<BrimletGlobalSettings> load_global_settings() {
  return settings_file_read(&settings::load_brimlet_global_settings_blocking);
}

SettingsFuture<base::Unit> update_brimlet_global_settings(BrimletGlobalSettings record) {
  return deferred([record = std::move(record)]() mutable -> SettingsFuture<base::Unit> {
    auto checked = settings::normalize_brimlet_global_settings(std::move(record));
    if (!checked.ok()) {
      return async::ready(
          base::Result<base::Unit, PelvarError>(base::err(std::move(checked).error())));
    }
    return settings_file_change(
        nullptr, [record = std::move(*checked)](const quorvane_product_data::EditTurn& turn) {
          return settings::save_brimlet_global_settings_blocking(record, turn);
        });
  });
}

SettingsFuture<LanguageSettingsState> get_language_settings() {
  return read_setting<LanguageSettingsState>(
      [](const BrimletGlobalSettings& s) { return language_state(s.language); });
}

SettingsFuture<LanguageSettingsState> set_language_settings(const BrimletDeviceShared& shared,
                                                            std::string language) {
  // The text is checked against the loaded record's vocabulary only after the load, as every
  // change runs load, change, write in this order.
  return change_setting<LanguageSettingsState>(
      shared,
      [language = std::move(language)](
          BrimletGlobalSettings& s) -> base::Result<LanguageSettingsState, PelvarError> {
        auto parsed = settings::language_from_text(language);
        if (!parsed) {
          return base::err(PelvarError(StatusCode::InvalidArgument,
                                       fmt::format("Unsupported Brimlet language: {}", language)));
        }
        s.language = *parsed;
        return language_state(*parsed);
      });
}

SettingsFuture<settings::BrimletHoverHelp> get_hover_help() {
  return read_setting<settings::BrimletHoverHelp>(
      [](const BrimletGlobalSettings& s) { return s.hover_help; });
}

SettingsFuture<settings::BrimletHoverHelp> set_hover_help(const BrimletDeviceShared& shared,
                                                          settings::BrimletHoverHelp hover_help) {
  return change_setting<settings::BrimletHoverHelp>(
      shared,
      [hover_help](
          BrimletGlobalSettings& s) -> base::Result<settings::BrimletHoverHelp, PelvarError> {
        s.hover_help = hover_help;
        return hover_help;
      });
}

SettingsFuture<settings::BrimletFrameRate> get_frame_rate() {
  return read_setting<settings::BrimletFrameRate>(
      [](const BrimletGlobalSettings& s) { return s.frame_rate; });
}

SettingsFuture<settings::BrimletFrameRate> set_frame_rate(const BrimletDeviceShared& shared,
                                                          settings::BrimletFrameRate frame_rate) {
  return change_setting<settings::BrimletFrameRate>(
      shared,
      [frame_rate](
          BrimletGlobalSettings& s) -> base::Result<settings::BrimletFrameRate, PelvarError> {
        s.frame_rate = frame_rate;
        return frame_rate;
      });
}

SettingsFuture<std::optional<settings::BrimletLoudnessReference>> get_loudness_reference() {
  return read_setting<std::optional<settings::BrimletLoudnessReference>>(
      [](const BrimletGlobalSettings& s) { return s.loudness_reference; });
}

SettingsFuture<std::optional<settings::BrimletLoudnessReference>> set_loudness_reference(
    const BrimletDeviceShared& shared,
    std::optional<settings::BrimletLoudnessReference> reference) {
  using Reply = std::optional<settings::BrimletLoudnessReference>;
  return change_setting<Reply>(
      shared, [reference](BrimletGlobalSettings& s) -> base::Result<Reply, PelvarError> {
        s.loudness_reference = reference;
        return reference;
      });
}

SettingsFuture<PresetChangeSnapAdjustState> get_preset_change_snap_adjust() {
  return read_setting<PresetChangeSnapAdjustState>([](const BrimletGlobalSettings& s) {
    return PresetChangeSnapAdjustState{s.preset_change_snap_adjust_enabled};
  });
}

SettingsFuture<PresetChangeSnapAdjustState> set_preset_change_snap_adjust(
    const BrimletDeviceShared& shared, bool enabled) {
  return change_setting<PresetChangeSnapAdjustState>(
      shared,
      [enabled](
          BrimletGlobalSettings& s) -> base::Result<PresetChangeSnapAdjustState, PelvarError> {
        s.preset_change_snap_adjust_enabled = enabled;
        return PresetChangeSnapAdjustState{enabled};
      });
}

SettingsFuture<DiagnosticSettingsState> get_diagnostic_settings(
    std::shared_ptr<BrimletDeviceShared> shared) {
  return read_setting<DiagnosticSettingsState>(
      [shared = std::move(shared)](const BrimletGlobalSettings& s) {
        send_diagnostic_settings(*shared, s.diagnostics);
        return DiagnosticSettingsState{s.diagnostics.crash_reporting_consent};
      });
}

SettingsFuture<DiagnosticSettingsState> set_diagnostic_settings(
    std::shared_ptr<BrimletDeviceShared> shared, bool consent) {
  auto written = change_setting<DiagnosticSettingsState>(
      *shared,
      [consent](BrimletGlobalSettings& s) -> base::Result<DiagnosticSettingsState, PelvarError> {
        s.diagnostics.crash_reporting_consent = consent;
        return DiagnosticSettingsState{consent};
      });
  return async::map(std::move(written), [shared = std::move(shared)](
                                            base::Result<DiagnosticSettingsState, PelvarError> r) {
    if (r.ok()) {
      send_diagnostic_settings(*shared,
                               settings::BrimletDiagnosticSettings{r->crash_reporting_consent});
    }
    return r;
  });
}

SettingsFuture<settings::BrimletMeterScale> set_meter_scale(
    std::shared_ptr<BrimletDeviceShared> shared, settings::BrimletMeterScale scale) {
  using Out = base::Result<settings::BrimletMeterScale, PelvarError>;
  auto written = change_setting<settings::BrimletMeterScale>(
      *shared, [scale](BrimletGlobalSettings& s) -> Out {
        s.meter_scale = scale;
        return scale;
      });
  return async::map(std::move(written), [shared = std::move(shared)](Out r) -> Out {
    if (!r.ok()) return r;
    auto changed = shared->store_meter_scale(*r);
    if (!changed.ok()) return base::err(std::move(changed).error());
    if (*changed)
      shared->notify(core_device_interface::CustomPropertyChanged{"brimlet.meter-scale"});
    return r;
  });
}

}  // namespace brimlet_core_device
