#include <array>
#include <cmath>

#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"
#include "settings/global_settings.h"

namespace brimlet_core_device::settings {
namespace {

constexpr std::array<std::string_view, 7> kLanguageTexts = {"system", "en", "ja",     "de",
                                                            "fr",     "es", "zh-Hans"};
constexpr std::array<std::string_view, 2> kHoverHelpTexts = {"shown", "hidden"};
constexpr std::array<std::string_view, 2> kMeterScaleTexts = {"dbfs", "lufs"};

template <class E, size_t N>
std::optional<E> from_text(const std::array<std::string_view, N>& texts, std::string_view text) {
  for (size_t i = 0; i < N; ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <class E, size_t N>
json::Field enum_field(std::string_view key, const std::array<std::string_view, N>& texts,
                       std::string_view enum_name, E& out) {
  return json::Field{key, false, [&texts, enum_name, &out](const json::Value& v) {
                       auto index = json::read_variant(v, texts, enum_name);
                       if (!index.ok()) return base::Status<json::Error>(base::err(index.error()));
                       out = static_cast<E>(*index);
                       return base::ok_status<json::Error>();
                     }};
}

base::Status<json::Error> read_frame_rate(const json::Value& v, BrimletFrameRate& out) {
  const json::Number* n = v.as_number();
  if (n == nullptr || !n->is_integer()) return base::err(json::invalid_type(v, "u32"));
  const auto rate = n->as_u64();
  auto checked = frame_rate_from(rate.value_or(0));
  if (!checked.ok()) return base::err(json::custom(checked.error(), v));
  out = *checked;
  return base::ok_status<json::Error>();
}

base::Status<json::Error> read_loudness_reference(
    const json::Value& v, std::optional<BrimletLoudnessReference>& out) {
  if (v.is_null()) {
    out.reset();
    return base::ok_status<json::Error>();
  }
  auto lufs = json::read_f32(v);
  if (!lufs.ok()) return base::err(lufs.error());
  auto checked = BrimletLoudnessReference::try_from(*lufs);
  if (!checked.ok()) return base::err(json::custom(checked.error(), v));
  out = *checked;
  return base::ok_status<json::Error>();
}

base::Status<json::Error> read_diagnostics(const json::Value& v, BrimletDiagnosticSettings& out) {
  BrimletDiagnosticSettings read;
  BASE_TRY(json::read_record(v, "BrimletDiagnosticSettings",
                             {json::field("crash_reporting_consent", read.crash_reporting_consent)},
                             {.allow_array = false}));
  out = read;
  return base::ok_status<json::Error>();
}

}  // namespace

std::string_view language_text(BrimletLanguage language) {
  return kLanguageTexts[static_cast<size_t>(language)];
}
std::string_view hover_help_text(BrimletHoverHelp hover_help) {
  return kHoverHelpTexts[static_cast<size_t>(hover_help)];
}
std::string_view meter_scale_text(BrimletMeterScale scale) {
  return kMeterScaleTexts[static_cast<size_t>(scale)];
}
std::optional<BrimletLanguage> language_from_text(std::string_view text) {
  return from_text<BrimletLanguage>(kLanguageTexts, text);
}
std::optional<BrimletHoverHelp> hover_help_from_text(std::string_view text) {
  return from_text<BrimletHoverHelp>(kHoverHelpTexts, text);
}
std::optional<BrimletMeterScale> meter_scale_from_text(std::string_view text) {
  return from_text<BrimletMeterScale>(kMeterScaleTexts, text);
}

base::Result<BrimletFrameRate, std::string> frame_rate_from(uint64_t rate) {
  if (rate == 30) return BrimletFrameRate::Fps30;
  if (rate == 60) return BrimletFrameRate::Fps60;
  return base::err(std::string(kFrameRateMessage));
}

base::Result<BrimletLoudnessReference, std::string> BrimletLoudnessReference::try_from(
    float lufs) {
  if (!std::isfinite(lufs) || lufs < -36.0f || lufs > 0.0f) {
    return base::err(std::string(kLoudnessReferenceRangeMessage));
  }
  return BrimletLoudnessReference(lufs);
}

std::string write_brimlet_global_settings(const BrimletGlobalSettings& s) {
  json::Object diagnostics;
  diagnostics.push_back("crash_reporting_consent",
                        s.diagnostics.crash_reporting_consent
                            ? json::Value(*s.diagnostics.crash_reporting_consent)
                            : json::Value());
  json::Object root;
  root.reserve(10);
  root.push_back("schema_version", s.schema_version);
  root.push_back("preset_change_snap_adjust_enabled", s.preset_change_snap_adjust_enabled);
  root.push_back("language", language_text(s.language));
  root.push_back("frame_rate", static_cast<uint32_t>(s.frame_rate));
  root.push_back("hover_help", hover_help_text(s.hover_help));
  root.push_back("meter_scale", meter_scale_text(s.meter_scale));
  root.push_back("loudness_reference",
                 s.loudness_reference
                     ? json::Value(json::Number::from_f32(s.loudness_reference->lufs()))
                     : json::Value());
  root.push_back("diagnostics", std::move(diagnostics));
  root.push_back("monitor_loudness_match_enabled", s.monitor_loudness_match_enabled);
  if (s.enable_gui_bridge) root.push_back("enable_gui_bridge", *s.enable_gui_bridge);
  std::string out;
  out.reserve(128);
  json::write_to(out, json::Value(std::move(root)), {.pretty = true});
  return out;
}

base::Result<BrimletGlobalSettings, json::Error> parse_brimlet_global_settings(
    std::string_view text) {
  auto doc = json::parse(text);
  if (!doc.ok()) return base::err(std::move(doc).error());
  BrimletGlobalSettings s;
  auto read = json::read_record(
      *doc, "BrimletGlobalSettings",
      {
          json::field("schema_version", s.schema_version),
          json::Field{"preset_change_snap_adjust_enabled", false,
                      [&](const json::Value& v) {
                        return json::read_into(v, s.preset_change_snap_adjust_enabled);
                      }},
          enum_field("language", kLanguageTexts, "enum BrimletLanguage", s.language),
          json::Field{"frame_rate", false,
                      [&](const json::Value& v) { return read_frame_rate(v, s.frame_rate); }},
          enum_field("hover_help", kHoverHelpTexts, "enum BrimletHoverHelp", s.hover_help),
          enum_field("meter_scale", kMeterScaleTexts, "enum BrimletMeterScale", s.meter_scale),
          json::Field{"loudness_reference", false,
                      [&](const json::Value& v) {
                        return read_loudness_reference(v, s.loudness_reference);
                      }},
          json::Field{"diagnostics", false,
                      [&](const json::Value& v) { return read_diagnostics(v, s.diagnostics); }},
          json::Field{"monitor_loudness_match_enabled", false,
                      [&](const json::Value& v) {
                        return json::read_into(v, s.monitor_loudness_match_enabled);
                      }},
          json::field("enable_gui_bridge", s.enable_gui_bridge),
      },
      {.allow_array = false});
  if (!read.ok()) return base::err(std::move(read).error());
  return s;
}

base::Result<BrimletMeterScale, json::Error> read_meter_scale(const json::Value& value) {
  auto index = json::read_variant(value, kMeterScaleTexts, "enum BrimletMeterScale");
  if (!index.ok()) return base::err(std::move(index).error());
  return static_cast<BrimletMeterScale>(*index);
}

}  // namespace brimlet_core_device::settings
