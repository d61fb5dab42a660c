// What the "brimlet.get_telemetry" request answers: one merged telemetry frame and whether
// collection is on. The editor layer writes these out as JSON under the same names.
// Plain value types; built on the request thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "loudness/loudness_reading.h"
#include "telemetry/clip_trace_entry.h"

namespace brimlet_core_device::telemetry {

using loudness::LoudnessReading;

struct ChannelLevelTelemetry {
  std::string_view label;  // "L" or "R"
  float peak_db = -120.0f;
  float rms_db = -120.0f;
  float max_peak_db = -120.0f;
  float max_rms_db = -120.0f;
  bool over_dbfs = false;
  float true_peak_db = -120.0f;
  float max_true_peak_db = -120.0f;
  bool over_true_peak = false;
};

struct LevelTelemetry {
  float peak_db = -120.0f;
  float rms_db = -120.0f;
  float max_peak_db = -120.0f;
  float max_rms_db = -120.0f;
  bool over_dbfs = false;
  float true_peak_db = -120.0f;
  float max_true_peak_db = -120.0f;
  bool over_true_peak = false;
  std::array<ChannelLevelTelemetry, 2> channels{ChannelLevelTelemetry{"L"},
                                                ChannelLevelTelemetry{"R"}};
};

struct SideLoudnessTelemetry {
  LoudnessReading momentary;
  LoudnessReading short_term;
  LoudnessReading integrated;
  friend bool operator==(const SideLoudnessTelemetry&, const SideLoudnessTelemetry&) = default;
};

struct LoudnessTelemetry {
  SideLoudnessTelemetry input;
  SideLoudnessTelemetry output;
  friend bool operator==(const LoudnessTelemetry&, const LoudnessTelemetry&) = default;
};

struct GainReductionChannelTelemetry {
  std::string_view label;
  float db = 0.0f;
  float max_db = 0.0f;
};

struct GainReductionTelemetry {
  float db = 0.0f;
  float max_db = 0.0f;
  std::array<GainReductionChannelTelemetry, 2> channels{GainReductionChannelTelemetry{"L"},
                                                        GainReductionChannelTelemetry{"R"}};
};

struct ProcessingTelemetry {
  std::string_view state = "inactive";  // "active", "bypassed" or "inactive"
  std::uint64_t session_id = 0;
};

struct ClipTraceTelemetry {
  double bucket_hz = 120.0;
  std::array<std::vector<ClipTraceEntry>, 2> channels;
};

struct CurveParamsTelemetry {
  float curve = 0.5f;
  float ceiling_db = 0.0f;
  float clean_below_db = -3.0f;
};

struct CurveMarkerTelemetry {
  float input_peak_db = -120.0f;
};

struct MonitorTelemetry {
  std::optional<float> loudness_match_db;
};

struct TelemetryFrame {
  std::uint64_t seq = 0;
  double sample_rate = 0.0;
  ProcessingTelemetry processing;
  LevelTelemetry input;
  LevelTelemetry output;
  LoudnessTelemetry loudness;
  LevelTelemetry clip_output;
  GainReductionTelemetry gain_reduction;
  std::array<std::uint8_t, 2> clip_activity{};
  ClipTraceTelemetry clip_trace;
  CurveParamsTelemetry curve_params;
  CurveMarkerTelemetry curve_marker;
  MonitorTelemetry monitor;
};

struct TelemetrySnapshot {
  std::optional<TelemetryFrame> frame;
  bool visible = false;
};

}  // namespace brimlet_core_device::telemetry
