/*
 * Builds the JSON records that the editor page reads from the device's state, settings, presets
 * and telemetry. Small helpers for single values, channels and option lists are combined into
 * larger records, up to the whole editor state and the telemetry frame. Level, loudness and curve
 * readings pass through f32_value, so a reading that is not finite becomes null. The functions
 * keep no state between calls, and write_record is the step that turns a record into text.
 */
#include "gui/records.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "json/write.h"

namespace brimlet_plugin::gui {

namespace {

using device::SettingOption;

// Keeps the order of the options. An empty list gives an empty array, not null, so the page can
// loop over it without a check.
json::Value options_record(const std::vector<SettingOption>& options) {
  json::Array array;
  array.reserve(options.size());
  for (const SettingOption& option : options) {
    array.push_back(json::Object{{"value", option.value}, {"label", option.label}});
  }
  return array;
}

json::Value u32_array(const std::vector<uint32_t>& values) {
  json::Array array;
  for (uint32_t value : values) array.push_back(value);
  return array;
}

// Every origin other than User reads as "factory", including one added to the enum later.
std::string_view origin_text(device::presets::PresetOrigin origin) {
  return origin == device::presets::PresetOrigin::User ? "user" : "factory";
}

json::Value preset_entry_record(const device::presets::PresetSummary& preset) {
  json::Array tags(preset.tags.begin(), preset.tags.end());
  json::Array values;
  for (const auto& value : preset.values) {
    // The value's name goes out under "label" and its display_text under "text". Any nonzero flag,
    // such as 1 or 2, gives active true.
    values.push_back(json::Object{{"label", value.name},
                                  {"text", value.display_text},
                                  {"normalized", value.normalized},
                                  {"active", value.flag != 0}});
  }
  return json::Object{{"id", preset.id},
                      {"name", preset.name},
                      {"tags", std::move(tags)},
                      {"values", std::move(values)},
                      {"origin", origin_text(preset.origin)}};
}

// The totals and each channel carry the same measurement keys, and a channel adds its name. Input,
// output and clip output all use this form, so a key changed here changes in all three.
json::Value level_record(const device::telemetry::LevelTelemetry& level) {
  json::Array channels;
  for (const auto& channel : level.channels) {
    channels.push_back(json::Object{{"name", channel.label},
                                    {"peak_db", f32_value(channel.peak_db)},
                                    {"rms_db", f32_value(channel.rms_db)},
                                    {"max_peak_db", f32_value(channel.max_peak_db)},
                                    {"max_rms_db", f32_value(channel.max_rms_db)},
                                    {"over_dbfs", channel.over_dbfs},
                                    {"true_peak_db", f32_value(channel.true_peak_db)},
                                    {"max_true_peak_db", f32_value(channel.max_true_peak_db)},
                                    {"over_true_peak", channel.over_true_peak}});
  }
  return json::Object{{"peak_db", f32_value(level.peak_db)},
                      {"rms_db", f32_value(level.rms_db)},
                      {"max_peak_db", f32_value(level.max_peak_db)},
                      {"max_rms_db", f32_value(level.max_rms_db)},
                      {"over_dbfs", level.over_dbfs},
                      {"true_peak_db", f32_value(level.true_peak_db)},
                      {"max_true_peak_db", f32_value(level.max_true_peak_db)},
                      {"over_true_peak", level.over_true_peak},
                      {"channels", std::move(channels)}};
}

// Only the kLufs state carries a number, so a reader must look at "state" before "lufs". A kLufs
// reading of -14 gives state "lufs" with lufs -14, while a silent one gives the state alone,
// whatever its value field holds.
json::Value loudness_value_record(const device::loudness::LoudnessReading& reading) {
  using device::loudness::LoudnessState;
  switch (reading.state) {
    case LoudnessState::kSilent:
      return json::Object{{"state", "silent"}};
    case LoudnessState::kNoGatedAudio:
      return json::Object{{"state", "no_gated_audio"}};
    case LoudnessState::kLufs:
      return json::Object{{"state", "lufs"}, {"lufs", f32_value(reading.value)}};
    // Leaves the switch for the shared return, which also catches a value outside the enum. With
    // no default label, compilers can warn when a new state is not handled.
    case LoudnessState::kUnmeasured:
      break;
  }
  return json::Object{{"state", "unmeasured"}};
}

// Each of the three readings has its own state, so one can be silent while another still holds a
// number.
json::Value side_loudness_record(const device::telemetry::SideLoudnessTelemetry& side) {
  return json::Object{{"momentary", loudness_value_record(side.momentary)},
                      {"short_term", loudness_value_record(side.short_term)},
                      {"integrated", loudness_value_record(side.integrated)}};
}

// The device's codes 0, 1, 2; anything higher is the strongest activity.
std::string_view clip_activity_text(uint8_t code) {
  switch (code) {
    case 0:
      return "none";
    case 1:
      return "soft_clip";
    default:
      return "ceiling";
  }
}

// Gives an array of channels, each an array of buckets. Channels have no name here, unlike in
// level_record, so their position is the only link to a channel. Buckets carry their own index.
json::Value clip_trace_record(const device::telemetry::ClipTraceTelemetry& trace) {
  json::Array channels;
  for (const auto& buckets : trace.channels) {
    json::Array entries;
    entries.reserve(buckets.size());
    for (const auto& bucket : buckets) {
      entries.push_back(
          json::Object{{"bucket_index", bucket.bucket_index},
                       {"original_db", f32_value(bucket.original_db)},
                       {"gain_reduction_db", f32_value(bucket.gain_reduction_db)},
                       {"hard_gain_reduction_db", f32_value(bucket.hard_gain_reduction_db)},
                       {"soft_gain_reduction_limit_db",
                        f32_value(bucket.soft_gain_reduction_limit_db)},
                       {"activity", clip_activity_text(bucket.activity)}});
    }
    channels.push_back(std::move(entries));
  }
  // Held as a double and tested here, because f32_value takes a float and could round it.
  const double bucket_hz = trace.bucket_hz;
  return json::Object{
      {"bucket_hz", std::isfinite(bucket_hz) ? json::Value(bucket_hz) : json::Value(nullptr)},
      {"channels", std::move(channels)}};
}

json::Value gain_reduction_record(const device::telemetry::GainReductionTelemetry& gr) {
  json::Array channels;
  for (const auto& channel : gr.channels) {
    channels.push_back(json::Object{{"name", channel.label},
                                    {"db", f32_value(channel.db)},
                                    {"max_db", f32_value(channel.max_db)}});
  }
  return json::Object{{"db", f32_value(gr.db)},
                      {"max_db", f32_value(gr.max_db)},
                      {"channels", std::move(channels)}};
}

}  // namespace

// JSON has no NaN or infinity, so those become null; a level of minus infinity dB, for instance,
// arrives as null. Finite floats are widened exactly: 0.5f stays 0.5, but 0.1f becomes about
// 0.1000000015, so readers should round before display.
json::Value f32_value(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

json::Value preset_catalog_record(const device::presets::PresetCatalog& catalog) {
  json::Array presets;
  presets.reserve(catalog.presets.size());
  for (const auto& preset : catalog.presets) presets.push_back(preset_entry_record(preset));
  return json::Object{{"presets", std::move(presets)}};
}

json::Value active_preset_record(const device::ActivePresetState& state) {
  return json::Object{{"preset_id", state.preset_id}, {"name", state.name}, {"dirty", state.dirty}};
}

// Uses the key "active" as preset_library_record does, so the active preset sits in the same place
// in both records.
json::Value active_preset_change_record(const device::ActivePresetChange& change) {
  return json::Object{{"active", active_preset_record(change.active)}};
}

json::Value preset_library_record(const device::PresetLibraryState& library) {
  return json::Object{{"catalog", preset_catalog_record(library.catalog)},
                      {"active", active_preset_record(library.active)}};
}

json::Value phase_mode_record(const device::PhaseModeState& state) {
  return json::Object{{"value", state.value}, {"options", options_record(state.options)}};
}

json::Value oversampling_state_record(const device::OversamplingState& state) {
  return json::Object{{"mode", state.mode},
                      {"custom_factor", state.custom_factor},
                      {"effective_factor", state.effective_factor},
                      {"filter_order", state.filter_order},
                      {"adaa_enabled", state.adaa_enabled},
                      {"strict_ceiling", state.strict_ceiling}};
}

// The current state and the default both go through oversampling_state_record, so they have the
// same keys and can be compared member by member. The metadata lists the choices on offer.
json::Value oversampling_edit_record(const device::OversamplingEditState& state) {
  const device::OversamplingMetadata& meta = state.metadata;
  json::Value metadata =
      json::Object{{"modes", options_record(meta.modes)},
                   {"custom_factors", u32_array(meta.custom_factors)},
                   {"filter_orders", u32_array(meta.filter_orders)},
                   {"strict_ceiling_options", options_record(meta.strict_ceiling_options)},
                   {"default_state", oversampling_state_record(meta.default_state)}};
  return json::Object{{"state", oversampling_state_record(state.state)},
                      {"metadata", std::move(metadata)}};
}

json::Value clip_bounds_link_record(const device::ClipBoundsLinkState& state) {
  return json::Object{{"linked", state.linked}};
}

json::Value monitor_record(const device::MonitorState& state) {
  return json::Object{{"mode", state.mode}, {"loudness_match", state.loudness_match}};
}

// The current language and the supported ones use the same text form, so the current one can be
// looked up in the list.
json::Value language_settings_record(const device::LanguageSettingsState& state) {
  json::Array supported;
  for (auto language : state.supported_languages) {
    supported.push_back(device::settings::language_text(language));
  }
  return json::Object{{"language", device::settings::language_text(state.language)},
                      {"supported_languages", std::move(supported)}};
}

json::Value diagnostic_settings_record(const device::DiagnosticSettingsState& state) {
  json::Value consent = nullptr;
  // Tests whether a consent is present, not whether it is true. A stored false therefore goes out
  // as false, and null is kept for no stored answer.
  if (state.crash_reporting_consent) consent = *state.crash_reporting_consent;
  return json::Object{{"crash_reporting_consent", std::move(consent)}};
}

json::Value snap_adjust_record(const device::PresetChangeSnapAdjustState& state) {
  return json::Object{
      {"preset_change_snap_adjust_enabled", state.preset_change_snap_adjust_enabled}};
}

json::Value support_file_record(const device::requests::SupportFileCreated& created) {
  return json::Object{{"path", created.path}};
}

// Sends the enumerator's number itself, so renumbering the enum changes what the page receives.
json::Value frame_rate_value(device::settings::BrimletFrameRate rate) {
  return static_cast<uint32_t>(rate);
}

json::Value hover_help_value(device::settings::BrimletHoverHelp hover_help) {
  return device::settings::hover_help_text(hover_help);
}

json::Value meter_scale_value(device::settings::BrimletMeterScale scale) {
  return device::settings::meter_scale_text(scale);
}

// A missing reference gives null. A reference whose value is not finite does too, through
// f32_value, so the page cannot tell the two apart.
json::Value loudness_reference_value(
    const std::optional<device::settings::BrimletLoudnessReference>& reference) {
  if (!reference) return nullptr;
  return f32_value(reference->lufs());
}

// Also the body of the project-state-restored event. Each part is built by its own record
// function, so a change to one of those shows up here as well.
json::Value editor_state_record(const device::EditorState& state) {
  return json::Object{{"phase_mode", phase_mode_record(state.phase_mode)},
                      {"oversampling", oversampling_edit_record(state.oversampling)},
                      {"active_preset", active_preset_record(state.active_preset)},
                      {"clip_bounds_link", clip_bounds_link_record(state.clip_bounds_link)},
                      {"meter_scale", meter_scale_value(state.meter_scale)}};
}

json::Value telemetry_frame_record(const device::telemetry::TelemetryFrame& frame) {
  // Tested as a double for the same reason as bucket_hz: going through f32_value could round it.
  const double sample_rate = frame.sample_rate;
  json::Array clip_activity;
  // One text per code, in the frame's order: codes 0, 2 and 5 give "none", "ceiling" and
  // "ceiling".
  for (uint8_t code : frame.clip_activity) clip_activity.push_back(clip_activity_text(code));
  // The loudness match is optional and is read only when present. A present value that is not
  // finite still becomes null through f32_value.
  return json::Object{
      {"seq", frame.seq},
      {"sample_rate", std::isfinite(sample_rate) ? json::Value(sample_rate) : json::Value()},
      {"processing",
       json::Object{{"state", frame.processing.state},
                    {"session_id", frame.processing.session_id}}},
      {"input", level_record(frame.input)},
      {"output", level_record(frame.output)},
      {"loudness",
       json::Object{{"input", side_loudness_record(frame.loudness.input)},
                    {"output", side_loudness_record(frame.loudness.output)}}},
      {"clip_output", level_record(frame.clip_output)},
      {"gain_reduction", gain_reduction_record(frame.gain_reduction)},
      {"clip_activity", std::move(clip_activity)},
      {"clip_trace", clip_trace_record(frame.clip_trace)},
      {"curve_params",
       json::Object{{"curve", f32_value(frame.curve_params.curve)},
                    {"ceiling_db", f32_value(frame.curve_params.ceiling_db)},
                    {"clean_below_db", f32_value(frame.curve_params.clean_below_db)}}},
      {"curve_marker", json::Object{{"input_peak_db", f32_value(frame.curve_marker.input_peak_db)}}},
      {"monitor",
       json::Object{{"loudness_match_db", frame.monitor.loudness_match_db
                                              ? f32_value(*frame.monitor.loudness_match_db)
                                              : json::Value()}}}};
}

// Visibility is sent even when there is no frame yet, so the page can tell hidden telemetry from
// telemetry that has nothing to show.
json::Value telemetry_response_record(const device::telemetry::TelemetrySnapshot& snapshot) {
  return json::Object{
      {"visible", snapshot.visible},
      {"telemetry", snapshot.frame ? telemetry_frame_record(*snapshot.frame) : json::Value()}};
}

// Sorts the keys of an object and of everything nested in it. For example
// {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}. Arrays keep their order, since
// position carries meaning there, but objects inside them are sorted. Other values come back
// unchanged.
json::Value sorted_record(json::Value record) {
  if (json::Object* object = record.as_object()) {
    auto& members = object->members_mut();
    // The stable sort keeps members with equal keys in their original order, so duplicates give a
    // repeatable result.
    std::stable_sort(members.begin(), members.end(),
                     [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
    // Each child is moved out, sorted and moved back into its place, which avoids copying whole
    // subtrees at every level.
    for (json::Member& member : members) member.value = sorted_record(std::move(member.value));
  } else if (json::Array* array = record.as_array()) {
    for (json::Value& item : *array) item = sorted_record(std::move(item));
  }
  return record;
}

// Sorted keys make the text independent of the order in which the builders above list their
// members.
std::string write_record(const json::Value& record) {
  return json::write(record, {.sort_keys = true});
}

}  // namespace brimlet_plugin::gui
