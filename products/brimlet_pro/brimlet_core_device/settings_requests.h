// The editor's requests on the global settings (settings.json): each reads the file anew on the
// worker pool, and each change writes the whole record back, so the editor's thread never waits
// on the disk and nothing is cached between requests. The futures are polled on the request's
// thread; the file work runs on worker-pool threads and touches no device state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/future.h"
#include "base/result.h"
#include "brimlet_core_device/device_shared.h"
#include "pelvar_error/pelvar_error.h"
#include "settings/global_settings.h"

namespace brimlet_core_device {

struct LanguageSettingsState {
  settings::BrimletLanguage language = settings::BrimletLanguage::System;
  // All seven languages, in declaration order.
  std::vector<settings::BrimletLanguage> supported_languages;
  friend bool operator==(const LanguageSettingsState&, const LanguageSettingsState&) = default;
};

struct DiagnosticSettingsState {
  std::optional<bool> crash_reporting_consent;  // none: not decided
  friend bool operator==(const DiagnosticSettingsState&, const DiagnosticSettingsState&) = default;
};

struct PresetChangeSnapAdjustState {
  bool preset_change_snap_adjust_enabled = true;
  friend bool operator==(const PresetChangeSnapAdjustState&,
                         const PresetChangeSnapAdjustState&) = default;
};

template <class T>
using SettingsFuture = async::Future<base::Result<T, pelvar_error::PelvarError>>;

// settings.json read on a worker, started at the first poll (defaults for an unusable file;
// INTERNAL only when the settings folder cannot be resolved).
SettingsFuture<settings::BrimletGlobalSettings> load_global_settings();
// Refuses a record of another schema (DATA_LOSS), else writes it whole on a worker.
SettingsFuture<base::Unit> update_brimlet_global_settings(settings::BrimletGlobalSettings record);

// One handler per settings request. A setter loads, changes its one field and writes; it answers
// the value it was given. A refused value ends the request before anything is written. A change
// waiting for another process's lock stops waiting when `shared`'s instance goes away.
SettingsFuture<LanguageSettingsState> get_language_settings();
// INVALID_ARGUMENT "Unsupported Brimlet language: {}" for a text that is none of the seven.
SettingsFuture<LanguageSettingsState> set_language_settings(const BrimletDeviceShared& shared,
                                                            std::string language);
SettingsFuture<settings::BrimletHoverHelp> get_hover_help();
SettingsFuture<settings::BrimletHoverHelp> set_hover_help(const BrimletDeviceShared& shared,
                                                          settings::BrimletHoverHelp hover_help);
SettingsFuture<settings::BrimletFrameRate> get_frame_rate();
SettingsFuture<settings::BrimletFrameRate> set_frame_rate(const BrimletDeviceShared& shared,
                                                          settings::BrimletFrameRate frame_rate);
SettingsFuture<std::optional<settings::BrimletLoudnessReference>> get_loudness_reference();
SettingsFuture<std::optional<settings::BrimletLoudnessReference>> set_loudness_reference(
    const BrimletDeviceShared& shared, std::optional<settings::BrimletLoudnessReference> reference);
SettingsFuture<PresetChangeSnapAdjustState> get_preset_change_snap_adjust();
SettingsFuture<PresetChangeSnapAdjustState> set_preset_change_snap_adjust(
    const BrimletDeviceShared& shared, bool enabled);
// Both send the consent of the file (the new one after a change) to the editor as a custom
// event carrying `BrimletDiagnosticSettings`; a failed write sends nothing.
SettingsFuture<DiagnosticSettingsState> get_diagnostic_settings(
    std::shared_ptr<BrimletDeviceShared> shared);
SettingsFuture<DiagnosticSettingsState> set_diagnostic_settings(
    std::shared_ptr<BrimletDeviceShared> shared, bool consent);
// The file first (the user's default for new instances), then the device's own setting, which
// the project stores: "brimlet.meter-scale" is announced when that one changed.
SettingsFuture<settings::BrimletMeterScale> set_meter_scale(
    std::shared_ptr<BrimletDeviceShared> shared, settings::BrimletMeterScale scale);

}  // namespace brimlet_core_device
