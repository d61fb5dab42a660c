// The typed requests the editor sends to the Brimlet Pro device: 38 kinds, each binding its name
// ("brimlet." and verb_object, also the request's only id), its payload type and its reply type.
// Every kind has a payload type of its own, even an empty one, so a payload made for one kind
// never passes as another's; kinds that answer with the same record share its reply type. Plain
// data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "brimlet_core_device/active_preset_state.h"
#include "brimlet_core_device/device_settings.h"
#include "brimlet_core_device/monitor_settings.h"
#include "brimlet_core_device/preset_operations.h"
#include "brimlet_core_device/settings_requests.h"
#include "presets/preset_catalog.h"
#include "settings/global_settings.h"
#include "telemetry/frame.h"

namespace brimlet_core_device::requests {

// The reply of the five kinds that answer with nothing; it needs no heap cell.
struct EmptyReply {
  friend bool operator==(EmptyReply, EmptyReply) { return true; }
};

// Where the support file was written, so that the editor can say so.
struct SupportFileCreated {
  std::string path;
  friend bool operator==(const SupportFileCreated&, const SupportFileCreated&) = default;
};

// Presets.
struct ListPresets {
  static constexpr std::string_view kName = "brimlet.list_presets";
  struct Payload {};
  using Reply = presets::PresetCatalog;
};
struct GetActivePreset {
  static constexpr std::string_view kName = "brimlet.get_active_preset";
  struct Payload {};
  using Reply = ActivePresetState;
};
struct ApplyPreset {
  static constexpr std::string_view kName = "brimlet.apply_preset";
  struct Payload {
    std::string preset_id;
  };
  using Reply = ActivePresetChange;
};
struct StepActivePreset {
  static constexpr std::string_view kName = "brimlet.step_active_preset";
  struct Payload {
    presets::PresetStepDirection step = presets::PresetStepDirection::Next;
  };
  using Reply = ActivePresetChange;
};
struct SaveUserPreset {
  static constexpr std::string_view kName = "brimlet.save_user_preset";
  struct Payload {
    std::string name;
  };
  using Reply = PresetLibraryState;
};
struct OverwriteUserPreset {
  static constexpr std::string_view kName = "brimlet.overwrite_user_preset";
  struct Payload {
    std::string preset_id;
  };
  using Reply = PresetLibraryState;
};
struct RenameUserPreset {
  static constexpr std::string_view kName = "brimlet.rename_user_preset";
  struct Payload {
    std::string preset_id;
    std::string name;
  };
  using Reply = PresetLibraryState;
};
struct DeleteUserPreset {
  static constexpr std::string_view kName = "brimlet.delete_user_preset";
  struct Payload {
    std::string preset_id;
  };
  using Reply = PresetLibraryState;
};

// Phase mode, oversampling and clip-bounds link. The texts are parsed by the device.
struct GetPhaseMode {
  static constexpr std::string_view kName = "brimlet.get_phase_mode";
  struct Payload {};
  using Reply = PhaseModeState;
};
struct SetPhaseMode {
  static constexpr std::string_view kName = "brimlet.set_phase_mode";
  struct Payload {
    std::string phase_mode;
  };
  using Reply = PhaseModeState;
};
struct GetOversampling {
  static constexpr std::string_view kName = "brimlet.get_oversampling";
  struct Payload {};
  using Reply = OversamplingEditState;
};
struct SetOversampling {
  static constexpr std::string_view kName = "brimlet.set_oversampling";
  using Payload = SetOversamplingPayload;
  using Reply = OversamplingEditState;
};
struct GetClipBoundsLink {
  static constexpr std::string_view kName = "brimlet.get_clip_bounds_link";
  struct Payload {};
  using Reply = ClipBoundsLinkState;
};
struct SetClipBoundsLink {
  static constexpr std::string_view kName = "brimlet.set_clip_bounds_link";
  struct Payload {
    bool linked = false;
  };
  using Reply = ClipBoundsLinkState;
};

// Monitor.
struct GetMonitor {
  static constexpr std::string_view kName = "brimlet.get_monitor";
  struct Payload {};
  using Reply = MonitorState;
};
struct SetMonitorMode {
  static constexpr std::string_view kName = "brimlet.set_monitor_mode";
  struct Payload {
    std::string mode;
  };
  using Reply = MonitorState;
};
struct SetMonitorLoudnessMatch {
  static constexpr std::string_view kName = "brimlet.set_monitor_loudness_match";
  struct Payload {
    bool enabled = false;
  };
  using Reply = MonitorState;
};

// Global settings. Values other than the language text arrive parsed and checked.
struct GetLanguageSettings {
  static constexpr std::string_view kName = "brimlet.get_language_settings";
  struct Payload {};
  using Reply = LanguageSettingsState;
};
struct SetLanguageSettings {
  static constexpr std::string_view kName = "brimlet.set_language_settings";
  struct Payload {
    std::string language;
  };
  using Reply = LanguageSettingsState;
};
struct GetDiagnosticSettings {
  static constexpr std::string_view kName = "brimlet.get_diagnostic_settings";
  struct Payload {};
  using Reply = DiagnosticSettingsState;
};
struct SetDiagnosticSettings {
  static constexpr std::string_view kName = "brimlet.set_diagnostic_settings";
  struct Payload {
    bool crash_reporting_consent = false;  // given or refused; the editor never sends "unset"
  };
  using Reply = DiagnosticSettingsState;
};
struct GetPresetChangeSnapAdjust {
  static constexpr std::string_view kName = "brimlet.get_preset_change_snap_adjust";
  struct Payload {};
  using Reply = PresetChangeSnapAdjustState;
};
struct SetPresetChangeSnapAdjustSettings {
  static constexpr std::string_view kName = "brimlet.set_preset_change_snap_adjust_settings";
  struct Payload {
    bool preset_change_snap_adjust_enabled = true;
  };
  using Reply = PresetChangeSnapAdjustState;
};
struct GetFrameRate {
  static constexpr std::string_view kName = "brimlet.get_frame_rate";
  struct Payload {};
  using Reply = settings::BrimletFrameRate;
};
struct SetFrameRate {
  static constexpr std::string_view kName = "brimlet.set_frame_rate";
  struct Payload {
    settings::BrimletFrameRate frame_rate = settings::BrimletFrameRate::Fps30;
  };
  using Reply = settings::BrimletFrameRate;
};
struct GetHoverHelp {
  static constexpr std::string_view kName = "brimlet.get_hover_help";
  struct Payload {};
  using Reply = settings::BrimletHoverHelp;
};
struct SetHoverHelp {
  static constexpr std::string_view kName = "brimlet.set_hover_help";
  struct Payload {
    settings::BrimletHoverHelp hover_help = settings::BrimletHoverHelp::Shown;
  };
  using Reply = settings::BrimletHoverHelp;
};
struct GetMeterScale {
  static constexpr std::string_view kName = "brimlet.get_meter_scale";
  struct Payload {};
  using Reply = settings::BrimletMeterScale;
};
struct SetMeterScale {
  static constexpr std::string_view kName = "brimlet.set_meter_scale";
  struct Payload {
    settings::BrimletMeterScale meter_scale = settings::BrimletMeterScale::Dbfs;
  };
  using Reply = settings::BrimletMeterScale;
};
struct GetLoudnessReference {
  static constexpr std::string_view kName = "brimlet.get_loudness_reference";
  struct Payload {};
  using Reply = std::optional<settings::BrimletLoudnessReference>;
};
struct SetLoudnessReference {
  static constexpr std::string_view kName = "brimlet.set_loudness_reference";
  struct Payload {
    std::optional<settings::BrimletLoudnessReference> loudness_reference;
  };
  using Reply = std::optional<settings::BrimletLoudnessReference>;
};

// Telemetry.
struct GetTelemetry {
  static constexpr std::string_view kName = "brimlet.get_telemetry";
  struct Payload {
    // The sequence number of the newest frame the editor already has.
    std::optional<uint64_t> after_seq;
  };
  using Reply = telemetry::TelemetrySnapshot;
};
struct SetTelemetryVisible {
  static constexpr std::string_view kName = "brimlet.set_telemetry_visible";
  struct Payload {
    bool visible = false;
  };
  using Reply = EmptyReply;
};
struct ResetTelemetryMaxima {
  static constexpr std::string_view kName = "brimlet.reset_telemetry_maxima";
  struct Payload {};
  using Reply = EmptyReply;
};
struct ResetIntegratedLoudness {
  static constexpr std::string_view kName = "brimlet.reset_integrated_loudness";
  struct Payload {};
  using Reply = EmptyReply;
};

// Support file, product page and user guide.
struct GenerateSupportFile {
  static constexpr std::string_view kName = "brimlet.generate_support_file";
  struct Payload {};
  using Reply = SupportFileCreated;
};
struct OpenProductPage {
  static constexpr std::string_view kName = "brimlet.open_product_page";
  struct Payload {};
  using Reply = EmptyReply;
};
struct OpenHelpDocument {
  static constexpr std::string_view kName = "brimlet.open_help_document";
  struct Payload {
    std::string locale = "en";
    std::optional<std::string> section;
  };
  using Reply = EmptyReply;
};

// Every kind, in the order the names are compared.
using BrimletRequestKinds =
    std::tuple<ListPresets, GetActivePreset, ApplyPreset, StepActivePreset, SaveUserPreset,
               OverwriteUserPreset, RenameUserPreset, DeleteUserPreset, GetPhaseMode, SetPhaseMode,
               GetOversampling, SetOversampling, GetClipBoundsLink, SetClipBoundsLink, GetMonitor,
               SetMonitorMode, SetMonitorLoudnessMatch, GetLanguageSettings, SetLanguageSettings,
               GetDiagnosticSettings, SetDiagnosticSettings, GetPresetChangeSnapAdjust,
               SetPresetChangeSnapAdjustSettings, GetFrameRate, SetFrameRate, GetHoverHelp,
               SetHoverHelp, GetMeterScale, SetMeterScale, GetLoudnessReference,
               SetLoudnessReference, GetTelemetry, SetTelemetryVisible, ResetTelemetryMaxima,
               ResetIntegratedLoudness, GenerateSupportFile, OpenProductPage, OpenHelpDocument>;

}  // namespace brimlet_core_device::requests
