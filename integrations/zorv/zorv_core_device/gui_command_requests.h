// The argument records of the framework's page commands: what the page passes to
// "write_to_log", "execute_device_command", "get_gui_session_state" and
// "set_gui_session_state". Each record reads itself from a parsed JSON value, as an object
// (unknown keys skipped, null in an optional field meaning absent) or as an array of its
// fields in order, and fails with the reader's message ("missing field `message`", "invalid
// length 1, expected struct WriteGuiLogRequest with 4 elements", ...). Plain values; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"

namespace zorv_core_device {

// Severity of a page's log line; read from "trace", "debug", "info", "warn", "error" or an
// object whose one key is such a name with a null value.
enum class GuiLogLevel : uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// "write_to_log" argument "entry".
struct WriteGuiLogRequest {
  std::string message;
  std::optional<GuiLogLevel> level;  // debug when absent
  std::optional<std::string> target;
  std::optional<json::Value> data;  // appended to the line when present

  static base::Result<WriteGuiLogRequest, json::Error> read(const json::Value& value);
};

// "execute_device_command" argument "request".
struct ExecuteCommandRequest {
  json::Value command;  // any value, null included

  static base::Result<ExecuteCommandRequest, json::Error> read(const json::Value& value);
};

// "get_gui_session_state" argument "request".
struct GuiSessionStateGetRequest {
  std::string key;

  static base::Result<GuiSessionStateGetRequest, json::Error> read(const json::Value& value);
};

// "set_gui_session_state" argument "request".
struct GuiSessionStateSetRequest {
  std::string key;
  json::Value value;  // any value, null included

  static base::Result<GuiSessionStateSetRequest, json::Error> read(const json::Value& value);
};

}  // namespace zorv_core_device
