// The parameter commands every device answers from its page without device-specific code:
// "core.param.list", "core.param.value.get" and the edit gesture "core.param_edit.begin",
// "core.param_edit.value", "core.param_edit.end". A command is a flat JSON object whose
// "type" names it; anything else is not a standard command and is left to the device's own
// handler. Runs on its caller's thread (the run-loop thread) and keeps no state; the device's
// interfaces do their own locking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "core_device_interface/realtime_view.h"
#include "core_device_interface/sync_device.h"
#include "json/error.h"
#include "json/value.h"
#include "pelvar_error/pelvar_error.h"

namespace zorv_core_device {

// Bodies of the standard commands, read from the command object itself (its "type" and any
// other unknown key skipped) or from an array of the fields in order.

// "core.param.value.get".
struct ParamValueGetCommand {
  uint32_t param_id = 0;
  static base::Result<ParamValueGetCommand, json::Error> read(const json::Value& value);
};

// "core.param_edit.begin" and "core.param_edit.end".
struct ParamEditGestureCommand {
  uint32_t param_id = 0;
  static base::Result<ParamEditGestureCommand, json::Error> read(const json::Value& value);
};

// "core.param_edit.value": a normalised number ("normalized_value" before "value") or a
// display text for the device to parse. The array form may stop after "param_id".
struct ParamEditValueCommand {
  uint32_t param_id = 0;
  std::optional<double> value;
  std::optional<double> normalized_value;
  std::optional<std::string> value_text;
  static base::Result<ParamEditValueCommand, json::Error> read(const json::Value& value);
};

// A device command after reading.
struct StandardCoreDeviceCommand {
  struct ParamList {};
  struct ParamValueGet {
    ParamValueGetCommand body;
  };
  struct ParamEditBegin {
    ParamEditGestureCommand body;
  };
  struct ParamEditValue {
    ParamEditValueCommand body;
  };
  struct ParamEditEnd {
    ParamEditGestureCommand body;
  };
  // Not an object, no "type", a "type" that is no text, or none of the five names.
  struct NotStandard {};

  std::variant<ParamList, ParamValueGet, ParamEditBegin, ParamEditValue, ParamEditEnd, NotStandard>
      kind;

  // Recognises the command by its "type" (exact bytes) and reads the body it names.
  static base::Result<StandardCoreDeviceCommand, json::Error> read(const json::Value& command);
};

// Runs `command` when it is a standard one and gives its reply; nothing when it is not (no
// device call, no error), so that the caller can offer the same command to the device's own
// handler. A body that does not read fails with INVALID_ARGUMENT and the reader's message;
// device errors come back unchanged (a realtime one converted).
//   "core.param.list"       {"ok":true,"params":[{"default_value","display_name","kind",
//                            "options","param_id","step":null,"text","value"}, ...]}
//   "core.param.value.get"  {"ok":true,"text":T,"value":V}
//   "core.param_edit.value" {"ok":true,"text":T,"value":V}, as the device answered
//   begin, end              {"ok":true}
// Numbers that are not finite are written as null.
base::Result<std::optional<json::Value>, pelvar_error::PelvarError>
execute_standard_core_device_command(const core_device_interface::OwnerInterface& owner,
                                     const core_device_interface::RealtimeView& view,
                                     core_device_interface::EditControl& edit,
                                     const json::Value& command);

}  // namespace zorv_core_device
