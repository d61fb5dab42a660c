#include "gui/command_dispatcher.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "gui/command_arguments.h"
#include "gui/device_request.h"
#include "gui/records.h"
#include "zorv_core_device/standard_commands.h"

namespace brimlet_plugin::gui {

namespace {

namespace rq = brimlet_core_device::requests;
using core_device_interface::EditControl;
using Run = async::Future<DeviceCommandReply> (*)(const json::Value&, std::shared_ptr<EditControl>);

json::Value null_answer(const rq::EmptyReply&) { return nullptr; }

async::Future<DeviceCommandReply> failed(pelvar_error::PelvarError error) {
  return async::ready(DeviceCommandReply(base::err(std::move(error))));
}

// Sends the kind's request and writes its reply with `Build`.
template <class Kind, auto Build>
async::Future<DeviceCommandReply> send(std::shared_ptr<EditControl> edit,
                                       typename Kind::Payload payload) {
  return async::Future<DeviceCommandReply>(
      [request = send_device_request<Kind>(std::move(edit), std::move(payload))](
          async::Context& cx) mutable -> async::Poll<DeviceCommandReply> {
        async::Poll<DeviceReply<Kind>> polled = request.poll(cx);
        if (polled.is_pending()) return async::kPending;
        DeviceReply<Kind> reply = std::move(polled).value();
        if (!reply.ok()) return DeviceCommandReply(base::err(std::move(reply).error()));
        return DeviceCommandReply(sorted_record(Build(reply.value())));
      });
}

template <class Kind, auto Build>
async::Future<DeviceCommandReply> without_arguments(const json::Value&,
                                                    std::shared_ptr<EditControl> edit) {
  return send<Kind, Build>(std::move(edit), {});
}

template <class Kind, auto Read, auto Build>
async::Future<DeviceCommandReply> with_arguments(const json::Value& command,
                                                 std::shared_ptr<EditControl> edit) {
  auto argument = Read(command);
  if (!argument.ok()) return failed(std::move(argument).error());
  return send<Kind, Build>(std::move(edit), typename Kind::Payload{std::move(argument).value()});
}

command::Argument<bool> linked(const json::Value& command) {
  return command::required_bool(command, "linked", "Clip bounds link flag is required");
}

command::Argument<rq::OpenHelpDocument::Payload> help_document(const json::Value& command) {
  return command::open_help_document(command);
}

struct Command {
  std::string_view type;
  Run run;
};

template <class Kind, auto Build>
constexpr Command plain() {
  return {Kind::kName, &without_arguments<Kind, Build>};
}
template <class Kind, auto Read, auto Build>
constexpr Command reading() {
  return {Kind::kName, &with_arguments<Kind, Read, Build>};
}

// Every page command; "brimlet.set_telemetry_visible" is the editor's own and is not here.
constexpr std::array kCommands = {
    plain<rq::ListPresets, preset_catalog_record>(),
    plain<rq::GetActivePreset, active_preset_record>(),
    reading<rq::ApplyPreset, command::apply_preset, active_preset_change_record>(),
    reading<rq::StepActivePreset, command::step_active_preset, active_preset_change_record>(),
    reading<rq::SaveUserPreset, command::save_user_preset, preset_library_record>(),
    reading<rq::OverwriteUserPreset, command::overwrite_user_preset, preset_library_record>(),
    reading<rq::RenameUserPreset, command::rename_user_preset, preset_library_record>(),
    reading<rq::DeleteUserPreset, command::delete_user_preset, preset_library_record>(),
    plain<rq::GetPhaseMode, phase_mode_record>(),
    reading<rq::SetPhaseMode, command::set_phase_mode, phase_mode_record>(),
    plain<rq::GetOversampling, oversampling_edit_record>(),
    reading<rq::SetOversampling, command::set_oversampling, oversampling_edit_record>(),
    plain<rq::GetClipBoundsLink, clip_bounds_link_record>(),
    reading<rq::SetClipBoundsLink, linked, clip_bounds_link_record>(),
    plain<rq::GetMonitor, monitor_record>(),
    reading<rq::SetMonitorMode, command::set_monitor_mode, monitor_record>(),
    reading<rq::SetMonitorLoudnessMatch, command::set_monitor_loudness_match, monitor_record>(),
    plain<rq::GetLanguageSettings, language_settings_record>(),
    reading<rq::SetLanguageSettings, command::set_language, language_settings_record>(),
    plain<rq::GetDiagnosticSettings, diagnostic_settings_record>(),
    reading<rq::SetDiagnosticSettings, command::set_diagnostic_settings,
            diagnostic_settings_record>(),
    plain<rq::GetPresetChangeSnapAdjust, snap_adjust_record>(),
    reading<rq::SetPresetChangeSnapAdjustSettings, command::set_preset_change_snap_adjust,
            snap_adjust_record>(),
    plain<rq::GetFrameRate, frame_rate_value>(),
    reading<rq::SetFrameRate, command::set_frame_rate, frame_rate_value>(),
    plain<rq::GetHoverHelp, hover_help_value>(),
    reading<rq::SetHoverHelp, command::set_hover_help, hover_help_value>(),
    plain<rq::GetMeterScale, meter_scale_value>(),
    reading<rq::SetMeterScale, command::set_meter_scale, meter_scale_value>(),
    plain<rq::GetLoudnessReference, loudness_reference_value>(),
    reading<rq::SetLoudnessReference, command::set_loudness_reference,
            loudness_reference_value>(),
    reading<rq::GetTelemetry, command::telemetry_cursor, telemetry_response_record>(),
    plain<rq::ResetTelemetryMaxima, null_answer>(),
    plain<rq::ResetIntegratedLoudness, null_answer>(),
    plain<rq::OpenProductPage, null_answer>(),
    plain<rq::GenerateSupportFile, support_file_record>(),
    reading<rq::OpenHelpDocument, help_document, null_answer>(),
};
static_assert(kCommands.size() == 37);

}  // namespace

async::Future<DeviceCommandReply> execute_brimlet_custom_command(
    json::Value command, std::shared_ptr<EditControl> edit) {
  const json::Object* object = command.as_object();
  const json::Value* type = object == nullptr ? nullptr : object->find("type");
  const std::string* name = type == nullptr ? nullptr : type->as_string();
  if (name != nullptr) {
    for (const Command& entry : kCommands) {
      if (entry.type == *name) return entry.run(command, std::move(edit));
    }
  }
  return failed(command::unsupported_brimlet_custom_command(command));
}

async::Future<DeviceCommandReply> execute_brimlet_device_command(
    json::Value command, std::shared_ptr<core_device_interface::RealtimeView> view,
    std::shared_ptr<core_device_interface::OwnerInterface> owner,
    std::shared_ptr<EditControl> edit) {
  return async::Future<DeviceCommandReply>(
      [command = std::move(command), view = std::move(view), owner = std::move(owner),
       edit = std::move(edit), product = std::optional<async::Future<DeviceCommandReply>>()](
          async::Context& cx) mutable -> async::Poll<DeviceCommandReply> {
        if (!product) {
          auto standard =
              zorv_core_device::execute_standard_core_device_command(*owner, *view, *edit, command);
          if (!standard.ok()) return DeviceCommandReply(base::err(std::move(standard).error()));
          if (standard.value()) return DeviceCommandReply(std::move(*standard.value()));
          product = execute_brimlet_custom_command(std::move(command), edit);
        }
        return product->poll(cx);
      });
}

BrimletDeviceCommandHandler::BrimletDeviceCommandHandler(
    std::shared_ptr<core_device_interface::RealtimeView> view,
    std::shared_ptr<core_device_interface::OwnerInterface> owner,
    std::shared_ptr<EditControl> edit)
    : view_(std::move(view)), owner_(std::move(owner)), edit_(std::move(edit)) {}

async::Future<DeviceCommandReply> BrimletDeviceCommandHandler::handle_command(json::Value command) {
  return execute_brimlet_device_command(std::move(command), view_, owner_, edit_);
}

}  // namespace brimlet_plugin::gui
