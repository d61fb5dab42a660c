// How command bodies fit their arguments, results and errors to what the page receives, alike
// in the embedded web view and in an outside browser: arguments are read from the call's JSON
// arguments, results and errors become JSON values, and reader or delivery errors become JSON
// texts. Any thread.
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"
#include "qelt/channel_error.h"
#include "qelt/command_handler.h"
#include "quorvane_gui_bridge/outgoing_queue.h"

namespace quorvane_gui_bridge {

// A reader or delivery error as the JSON text the page receives: the error's display text.
json::Value bridge_error_text(const json::Error& error);
json::Value bridge_error_text(const qelt::ChannelError& error);
json::Value bridge_error_text(const OutgoingError& error);

// The argument `name` of the call's arguments `args` read as the record T, which reads itself
// with `static base::Result<T, json::Error> T::read(const json::Value&)`. A missing argument
// (or arguments that are not an object) fails with "Missing argument '{}'", a record that does
// not read with the reader's message; both as JSON texts.
template <class T>
base::Result<T, json::Value> bridge_argument(const json::Value& args, std::string_view name) {
  const json::Value* argument = args.find(name);
  if (argument == nullptr) {
    return base::err(json::Value(fmt::format("Missing argument '{}'", name)));
  }
  auto record = T::read(*argument);
  if (!record.ok()) return base::err(bridge_error_text(record.error()));
  return std::move(record).value();
}

// A command's result as the reply: the success payload becomes the reply value, the failure
// payload the reply's error. Both must convert to a JSON value.
template <class S, class E>
qelt::CommandOutcome bridge_command_result(base::Result<S, E> result) {
  if (result.ok()) return json::Value(std::move(result).value());
  return base::err(json::Value(std::move(result).error()));
}

}  // namespace quorvane_gui_bridge
