// The user's global preferences for Brimlet Pro (settings.json in the product data folder),
// shared by every instance: the record, its file form, and blocking reads and writes. Nothing
// is cached: each reader reads the file anew. Any thread but the audio thread; the blocking
// calls belong on worker threads or at instance creation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"
#include "pelvar_error/pelvar_error.h"
#include "quorvane_product_data/edit_lock.h"

namespace brimlet_core_device::settings {

inline constexpr uint32_t kGlobalSettingsSchemaVersion = 5;
inline constexpr std::string_view kSettingsLogTarget = "brimlet_pro_core_device::settings";
inline constexpr std::string_view kLoudnessReferenceRangeMessage =
    "Loudness reference must be between -36 and 0 LUFS";
inline constexpr std::string_view kFrameRateMessage = "Frame rate must be 30 or 60";

enum class BrimletLanguage : uint8_t { System, English, Japanese, German, French, Spanish, SimplifiedChinese };
// Every language in declaration order, as the editor offers them.
inline constexpr std::array<BrimletLanguage, 7> kBrimletLanguages = {
    BrimletLanguage::System, BrimletLanguage::English, BrimletLanguage::Japanese,
    BrimletLanguage::German, BrimletLanguage::French,  BrimletLanguage::Spanish,
    BrimletLanguage::SimplifiedChinese};
enum class BrimletHoverHelp : uint8_t { Shown, Hidden };
enum class BrimletMeterScale : uint8_t { Dbfs, Lufs };
// Meter and waveform frame rate of the editor; the value is the rate.
enum class BrimletFrameRate : uint32_t { Fps30 = 30, Fps60 = 60 };

// The JSON texts: "system", "en", "ja", "de", "fr", "es", "zh-Hans"; "shown", "hidden";
// "dbfs", "lufs".
std::string_view language_text(BrimletLanguage language);
std::string_view hover_help_text(BrimletHoverHelp hover_help);
std::string_view meter_scale_text(BrimletMeterScale scale);
std::optional<BrimletLanguage> language_from_text(std::string_view text);
std::optional<BrimletHoverHelp> hover_help_from_text(std::string_view text);
std::optional<BrimletMeterScale> meter_scale_from_text(std::string_view text);
// 30 or 60, else kFrameRateMessage.
base::Result<BrimletFrameRate, std::string> frame_rate_from(uint64_t rate);

// A loudness reference in LUFS: finite and within -36..0.
class BrimletLoudnessReference {
 public:
  static base::Result<BrimletLoudnessReference, std::string> try_from(float lufs);
  float lufs() const { return lufs_; }
  friend bool operator==(BrimletLoudnessReference, BrimletLoudnessReference) = default;

 private:
  explicit BrimletLoudnessReference(float lufs) : lufs_(lufs) {}
  float lufs_;
};

struct BrimletDiagnosticSettings {
  // None: the user has not decided yet.
  std::optional<bool> crash_reporting_consent;
  friend bool operator==(const BrimletDiagnosticSettings&,
                         const BrimletDiagnosticSettings&) = default;
};

struct BrimletGlobalSettings {
  uint32_t schema_version = kGlobalSettingsSchemaVersion;
  bool preset_change_snap_adjust_enabled = true;
  BrimletLanguage language = BrimletLanguage::System;
  BrimletFrameRate frame_rate = BrimletFrameRate::Fps30;
  BrimletHoverHelp hover_help = BrimletHoverHelp::Shown;
  BrimletMeterScale meter_scale = BrimletMeterScale::Dbfs;
  std::optional<BrimletLoudnessReference> loudness_reference =
      BrimletLoudnessReference::try_from(-14.0f).value();
  BrimletDiagnosticSettings diagnostics;
  bool monitor_loudness_match_enabled = true;
  // Developer switch for the browser bridge; read by the editor shell, kept on rewrites.
  std::optional<bool> enable_gui_bridge;

  friend bool operator==(const BrimletGlobalSettings&, const BrimletGlobalSettings&) = default;
};

// The file's text: two-space pretty JSON in field order, no final newline.
std::string write_brimlet_global_settings(const BrimletGlobalSettings& settings);
// Reads the file's text (errors carry line and column).
base::Result<BrimletGlobalSettings, json::Error> parse_brimlet_global_settings(
    std::string_view text);
// The meter scale as the settings file stores it: "dbfs"/"lufs" or {"lufs": null}.
base::Result<BrimletMeterScale, json::Error> read_meter_scale(const json::Value& value);

// The record unchanged when its schema is 5; else DATA_LOSS
// "Unsupported Brimlet global settings schema version: {}".
base::Result<BrimletGlobalSettings, pelvar_error::PelvarError> normalize_brimlet_global_settings(
    BrimletGlobalSettings settings);

// Reads settings.json; an absent, unusable (a read error, not a regular file, over 1 MiB),
// malformed or other-schema file gives the defaults (all but absence with a warning). Never
// waits for what stands at the name. Fails only when HOME is not set.
base::Result<BrimletGlobalSettings, pelvar_error::PelvarError>
load_brimlet_global_settings_blocking();
// The crash-reporting consent of the file; never fails (defaults with a warning).
BrimletDiagnosticSettings load_brimlet_diagnostic_settings_blocking();
// The read-modify-write of one change: reads settings.json as `load_...` does, lets `change`
// edit the record (a refusal ends here, nothing written), checks the schema and writes the
// record. The settings file's edit lock (taken with `turn`) is held from the read to the write,
// so that a change made meanwhile by another process is never written over (when the lock finds
// the file replaced meanwhile, the change reads it again); when the lock cannot be had the
// change fails (INTERNAL). A file that is there but cannot be used fails the change (INTERNAL,
// naming the path) and stays as it is. A file the reader refused is first set aside as
// "settings.json.corrupted-<Unix ms>" so that writing the defaults never silently loses a
// hand-written file; when it cannot be set aside nothing is written (INTERNAL). Callers in one
// process still keep two changes from overlapping. Blocking: worker threads only.
base::Status<pelvar_error::PelvarError> change_brimlet_global_settings_blocking(
    const std::function<base::Status<pelvar_error::PelvarError>(BrimletGlobalSettings&)>& change,
    quorvane_product_data::EditTurn turn = {});
// Writes the whole record to settings.json, creating the folder as needed, as a change that
// replaces every field (the same lock and the same refusals). The old file is replaced in one
// step, so a crash mid-write never leaves a shortened file.
base::Status<pelvar_error::PelvarError> save_brimlet_global_settings_blocking(
    const BrimletGlobalSettings& settings, quorvane_product_data::EditTurn turn = {});

}  // namespace brimlet_core_device::settings
