#include "gui/command_arguments.h"

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace brimlet_plugin::gui::command {

namespace {

using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

PelvarError invalid(std::string message) {
  return PelvarError(StatusCode::InvalidArgument, std::move(message));
}

const json::Value* member(const json::Value& command, std::string_view key) {
  const json::Object* object = command.as_object();
  return object == nullptr ? nullptr : object->find(key);
}

Argument<std::string> required_text(const json::Value& command, std::string_view key,
                                    std::string_view message) {
  const json::Value* value = member(command, key);
  const std::string* text = value == nullptr ? nullptr : value->as_string();
  if (text == nullptr) return base::err(invalid(std::string(message)));
  return *text;
}

// The decoders' own messages; only the range rules of the device are fixed texts.
std::string type_message(std::string_view expected, const json::Value& value) {
  static constexpr std::string_view kKinds[] = {"null",   "boolean", "number",
                                                "string", "array",   "object"};
  return fmt::format("invalid type: expected {}, got {}", expected,
                     kKinds[static_cast<size_t>(value.kind())]);
}

// A value without data, in the reader's single-member object form: {"shown": null}.
base::Result<std::string, std::string> enum_name(const json::Value& value) {
  if (const std::string* text = value.as_string()) return *text;
  if (const json::Object* object = value.as_object()) {
    if (object->size() != 1) {
      return base::err(fmt::format("expected an object with exactly one member, got {}",
                                   object->size()));
    }
    const json::Member& only = object->members().front();
    if (!only.value.is_null()) return base::err(std::string("expected null as the member's value"));
    return only.key;
  }
  return base::err(type_message("string or map", value));
}

template <class T, class Parse>
Argument<T> enum_argument(const json::Value& command, std::string_view key, Parse parse,
                          std::string_view first, std::string_view second,
                          std::string_view prefix) {
  static const json::Value kNull;
  const json::Value* value = member(command, key);
  auto name = enum_name(value == nullptr ? kNull : *value);
  if (!name.ok()) return base::err(invalid(fmt::format("{}{}", prefix, name.error())));
  std::optional<T> parsed = parse(name.value());
  if (!parsed) {
    return base::err(invalid(fmt::format("{}unknown variant `{}`, expected `{}` or `{}`", prefix,
                                         name.value(), first, second)));
  }
  return *parsed;
}

}  // namespace

Argument<std::string> apply_preset(const json::Value& command) {
  return required_text(command, "preset_id", "Preset id must be a string");
}
Argument<std::string> delete_user_preset(const json::Value& command) {
  return apply_preset(command);
}
Argument<std::string> overwrite_user_preset(const json::Value& command) {
  return apply_preset(command);
}
Argument<std::string> save_user_preset(const json::Value& command) {
  return required_text(command, "name", "Preset name must be a string");
}

Argument<requests::RenameUserPreset::Payload> rename_user_preset(const json::Value& command) {
  auto preset_id = apply_preset(command);
  if (!preset_id.ok()) return base::err(std::move(preset_id).error());
  auto name = save_user_preset(command);
  if (!name.ok()) return base::err(std::move(name).error());
  return requests::RenameUserPreset::Payload{std::move(preset_id).value(),
                                             std::move(name).value()};
}

Argument<std::string> set_phase_mode(const json::Value& command) {
  return required_text(command, "phase_mode", "Phase mode is required");
}
Argument<std::string> set_monitor_mode(const json::Value& command) {
  return required_text(command, "mode", "Monitor mode is required");
}
Argument<std::string> set_language(const json::Value& command) {
  return required_text(command, "language", "Language must be a string");
}

Argument<bool> required_bool(const json::Value& command, std::string_view key,
                             std::string_view message) {
  const json::Value* value = member(command, key);
  const bool* flag = value == nullptr ? nullptr : value->as_bool();
  if (flag == nullptr) return base::err(invalid(std::string(message)));
  return *flag;
}
Argument<bool> set_monitor_loudness_match(const json::Value& command) {
  return required_bool(command, "enabled", "Monitor loudness match is required");
}
Argument<bool> set_preset_change_snap_adjust(const json::Value& command) {
  return required_bool(command, "preset_change_snap_adjust_enabled",
                       "Preset Change Snap Adjust enabled flag is required");
}
Argument<bool> set_diagnostic_settings(const json::Value& command) {
  return required_bool(command, "crash_reporting_consent",
                       "Diagnostic crash reporting consent flag is required");
}

Argument<settings::BrimletHoverHelp> set_hover_help(const json::Value& command) {
  return enum_argument<settings::BrimletHoverHelp>(command, "hover_help",
                                                   settings::hover_help_from_text, "shown",
                                                   "hidden", "Invalid hover help: ");
}
Argument<settings::BrimletMeterScale> set_meter_scale(const json::Value& command) {
  return enum_argument<settings::BrimletMeterScale>(command, "meter_scale",
                                                    settings::meter_scale_from_text, "dbfs",
                                                    "lufs", "Invalid meter scale: ");
}

Argument<settings::BrimletFrameRate> set_frame_rate(const json::Value& command) {
  static constexpr std::string_view kPrefix = "Invalid frame rate: ";
  static const json::Value kNull;
  const json::Value* found = member(command, "frame_rate");
  const json::Value& value = found == nullptr ? kNull : *found;
  const json::Number* number = value.as_number();
  if (number == nullptr || number->is_float()) {
    return base::err(invalid(fmt::format("{}{}", kPrefix, type_message("u32", value))));
  }
  std::optional<uint64_t> rate = number->as_u64();
  if (!rate || *rate > std::numeric_limits<uint32_t>::max()) {
    return base::err(invalid(
        fmt::format("{}invalid value: integer `{}`, expected u32", kPrefix, number->text())));
  }
  auto parsed = settings::frame_rate_from(*rate);
  if (!parsed.ok()) return base::err(invalid(fmt::format("{}{}", kPrefix, parsed.error())));
  return parsed.value();
}

Argument<std::optional<settings::BrimletLoudnessReference>> set_loudness_reference(
    const json::Value& command) {
  static constexpr std::string_view kPrefix = "Invalid loudness reference: ";
  const json::Value* value = member(command, "loudness_reference");
  if (value == nullptr) return base::err(invalid("Loudness reference is required"));
  if (value->is_null()) return std::optional<settings::BrimletLoudnessReference>();
  const json::Number* number = value->as_number();
  if (number == nullptr) {
    return base::err(invalid(fmt::format("{}{}", kPrefix, type_message("f32", *value))));
  }
  auto reference =
      settings::BrimletLoudnessReference::try_from(static_cast<float>(number->as_f64()));
  if (!reference.ok()) return base::err(invalid(fmt::format("{}{}", kPrefix, reference.error())));
  return std::optional<settings::BrimletLoudnessReference>(reference.value());
}

Argument<std::optional<uint64_t>> telemetry_cursor(const json::Value& command) {
  static constexpr std::string_view kPrefix = "Invalid telemetry cursor: ";
  const json::Value* value = member(command, "after_seq");
  if (value == nullptr || value->is_null()) return std::optional<uint64_t>();
  const json::Number* number = value->as_number();
  if (number == nullptr || number->is_float()) {
    return base::err(invalid(fmt::format("{}{}", kPrefix, type_message("u64", *value))));
  }
  std::optional<uint64_t> cursor = number->as_u64();
  if (!cursor) {
    return base::err(invalid(
        fmt::format("{}invalid value: integer `{}`, expected u64", kPrefix, number->text())));
  }
  return cursor;
}

Argument<std::optional<uint32_t>> optional_u32(const json::Value& command, std::string_view key) {
  const json::Value* value = member(command, key);
  if (value == nullptr) return std::optional<uint32_t>();
  const json::Number* number = value->as_number();
  std::optional<uint64_t> integer;
  if (number != nullptr && !number->is_float()) integer = number->as_u64();
  if (!integer) return base::err(invalid(fmt::format("{} must be an unsigned integer", key)));
  if (*integer > std::numeric_limits<uint32_t>::max()) {
    return base::err(invalid(fmt::format("{} is out of range", key)));
  }
  return std::optional<uint32_t>(static_cast<uint32_t>(*integer));
}

Argument<brimlet_core_device::presets::PresetStepDirection> step_active_preset(
    const json::Value& command) {
  using brimlet_core_device::presets::PresetStepDirection;
  auto step = required_text(command, "step", "Preset step is required");
  if (!step.ok()) return base::err(std::move(step).error());
  if (step.value() == "next") return PresetStepDirection::Next;
  if (step.value() == "previous") return PresetStepDirection::Previous;
  return base::err(invalid(fmt::format("Unknown preset step: {}", step.value())));
}

Argument<brimlet_core_device::SetOversamplingPayload> set_oversampling(const json::Value& command) {
  brimlet_core_device::SetOversamplingPayload change;
  auto mode = required_text(command, "mode", "Oversampling mode is required");
  if (!mode.ok()) return base::err(std::move(mode).error());
  change.mode = std::move(mode).value();
  auto custom_factor = optional_u32(command, "custom_factor");
  if (!custom_factor.ok()) return base::err(std::move(custom_factor).error());
  change.custom_factor = custom_factor.value();
  auto filter_order = optional_u32(command, "filter_order");
  if (!filter_order.ok()) return base::err(std::move(filter_order).error());
  change.filter_order = filter_order.value();
  // A value that is not a boolean leaves the flag as it is rather than failing the change.
  if (const json::Value* adaa = member(command, "adaa_enabled"); adaa && adaa->as_bool()) {
    change.adaa_enabled = *adaa->as_bool();
  }
  if (const json::Value* strict = member(command, "strict_ceiling")) {
    const std::string* text = strict->as_string();
    if (text == nullptr) return base::err(invalid("strict_ceiling must be a string"));
    change.strict_ceiling = *text;
  }
  return change;
}

requests::OpenHelpDocument::Payload open_help_document(const json::Value& command) {
  requests::OpenHelpDocument::Payload request;
  const json::Value* locale = member(command, "locale");
  if (locale != nullptr && locale->as_string() != nullptr) request.locale = *locale->as_string();
  const json::Value* section = member(command, "section");
  if (section != nullptr && section->as_string() != nullptr) request.section = *section->as_string();
  return request;
}

PelvarError unsupported_brimlet_custom_command(const json::Value& command) {
  const json::Value* type = member(command, "type");
  const std::string* text = type == nullptr ? nullptr : type->as_string();
  if (text == nullptr) return invalid("Unsupported Brimlet device command: missing type");
  return invalid(fmt::format("Unsupported Brimlet device command: {}", *text));
}

}  // namespace brimlet_plugin::gui::command
