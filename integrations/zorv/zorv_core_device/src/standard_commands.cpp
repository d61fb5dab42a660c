#include "zorv_core_device/standard_commands.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "json/read.h"
#include "zorv_core_device/src/page_records.h"

namespace zorv_core_device {
namespace {

namespace cdi = core_device_interface;
using pelvar_error::PelvarError;
using pelvar_error::StatusCode;

json::Value number(double value) {
  return std::isfinite(value) ? json::Value(value) : json::Value(nullptr);
}

json::Value ok_reply() {
  json::Object reply;
  reply.push_back("ok", true);
  return reply;
}

json::Value value_reply(std::string text, double value) {
  json::Object reply;
  reply.push_back("ok", true);
  reply.push_back("text", std::move(text));
  reply.push_back("value", number(value));
  return reply;
}

json::Value param_list_entry(const cdi::DeviceParamInfo& info, double value, std::string text) {
  json::Array options;
  std::string_view kind = "numeric";
  if (const auto* choice = std::get_if<cdi::ChoiceParam>(&info.kind)) {
    kind = "choice";
    options.assign(choice->options.begin(), choice->options.end());
  }
  json::Object entry;
  entry.push_back("default_value", number(info.default_value));
  entry.push_back("display_name", info.name);
  entry.push_back("kind", kind);
  entry.push_back("options", std::move(options));
  entry.push_back("param_id", info.id);
  entry.push_back("step", nullptr);
  entry.push_back("text", std::move(text));
  entry.push_back("value", number(value));
  return entry;
}

// The current value of `id` and its display text.
base::Result<std::pair<double, std::string>, PelvarError> current_value(
    const cdi::OwnerInterface& owner, const cdi::RealtimeView& view, uint32_t id) {
  auto value = view.param_base_value(id);
  if (!value.ok()) return base::err(PelvarError::from_realtime(value.error()));
  auto text = owner.param_value_to_text(id, *value);
  if (!text.ok()) return base::err(std::move(text).error());
  return std::pair<double, std::string>(*value, std::move(text).value());
}

using Reply = base::Result<std::optional<json::Value>, PelvarError>;

Reply answer(json::Value reply) { return std::optional<json::Value>(std::move(reply)); }

Reply list_params(const cdi::OwnerInterface& owner, const cdi::RealtimeView& view) {
  auto infos = owner.list_param_info();
  if (!infos.ok()) return base::err(std::move(infos).error());
  json::Array entries;
  entries.reserve(infos->size());
  for (const cdi::DeviceParamInfo& info : *infos) {
    auto current = current_value(owner, view, info.id);
    if (!current.ok()) return base::err(std::move(current).error());
    entries.push_back(param_list_entry(info, current->first, std::move(current->second)));
  }
  json::Object reply;
  reply.push_back("ok", true);
  reply.push_back("params", std::move(entries));
  return answer(std::move(reply));
}

Reply edit_value(cdi::EditControl& edit, const ParamEditValueCommand& command) {
  const std::optional<double> normalised =
      command.normalized_value ? command.normalized_value : command.value;
  std::optional<cdi::ParamValueInput> input;
  if (normalised) {
    input = std::max(0.0, std::min(1.0, *normalised));
  } else if (command.value_text) {
    input = *command.value_text;
  } else {
    return base::err(PelvarError(StatusCode::InvalidArgument, "missing parameter value"));
  }
  auto set = edit.set_param_value(command.param_id, std::move(*input));
  if (!set.ok()) return base::err(std::move(set).error());
  return answer(value_reply(std::move(set->text), set->value));
}

// The command `Kind` with its body read from the whole command object.
template <class Kind, class Body>
base::Result<StandardCoreDeviceCommand, json::Error> with_body(const json::Value& command) {
  auto read = Body::read(command);
  if (!read.ok()) return base::err(std::move(read).error());
  return StandardCoreDeviceCommand{Kind{std::move(read).value()}};
}

Reply gesture(base::Status<PelvarError> done) {
  if (!done.ok()) return base::err(std::move(done).error());
  return answer(ok_reply());
}

}  // namespace

base::Result<ParamValueGetCommand, json::Error> ParamValueGetCommand::read(
    const json::Value& value) {
  return read_page_record<ParamValueGetCommand>(value, "ParamValueGetCommand", [](auto& r) {
    return std::vector{json::field("param_id", r.param_id)};
  });
}

base::Result<ParamEditGestureCommand, json::Error> ParamEditGestureCommand::read(
    const json::Value& value) {
  return read_page_record<ParamEditGestureCommand>(value, "ParamEditGestureCommand", [](auto& r) {
    return std::vector{json::field("param_id", r.param_id)};
  });
}

base::Result<ParamEditValueCommand, json::Error> ParamEditValueCommand::read(
    const json::Value& value) {
  json::RecordOptions options = kPageRecord;
  options.min_elements = 1;  // the array form may stop after the id
  return read_page_record<ParamEditValueCommand>(
      value, "ParamEditValueCommand",
      [](auto& r) {
        return std::vector{json::field("param_id", r.param_id), json::field("value", r.value),
                           json::field("normalized_value", r.normalized_value),
                           json::field("value_text", r.value_text)};
      },
      options);
}

base::Result<StandardCoreDeviceCommand, json::Error> StandardCoreDeviceCommand::read(
    const json::Value& command) {
  const json::Value* type = command.find("type");
  const std::string* name = type != nullptr ? type->as_string() : nullptr;
  if (name == nullptr) return StandardCoreDeviceCommand{NotStandard{}};

  if (*name == "core.param.list") return StandardCoreDeviceCommand{ParamList{}};
  if (*name == "core.param.value.get")
    return with_body<ParamValueGet, ParamValueGetCommand>(command);
  if (*name == "core.param_edit.begin")
    return with_body<ParamEditBegin, ParamEditGestureCommand>(command);
  if (*name == "core.param_edit.value")
    return with_body<ParamEditValue, ParamEditValueCommand>(command);
  if (*name == "core.param_edit.end")
    return with_body<ParamEditEnd, ParamEditGestureCommand>(command);
  return StandardCoreDeviceCommand{NotStandard{}};
}

base::Result<std::optional<json::Value>, PelvarError> execute_standard_core_device_command(
    const cdi::OwnerInterface& owner, const cdi::RealtimeView& view, cdi::EditControl& edit,
    const json::Value& command) {
  auto read = StandardCoreDeviceCommand::read(command);
  if (!read.ok()) {
    return base::err(PelvarError(StatusCode::InvalidArgument, std::string(read.error().reason())));
  }
  using C = StandardCoreDeviceCommand;
  return std::visit(
      [&](auto& kind) -> Reply {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, C::NotStandard>) {
          return std::optional<json::Value>();
        } else if constexpr (std::is_same_v<K, C::ParamList>) {
          return list_params(owner, view);
        } else if constexpr (std::is_same_v<K, C::ParamValueGet>) {
          auto current = current_value(owner, view, kind.body.param_id);
          if (!current.ok()) return base::err(std::move(current).error());
          return answer(value_reply(std::move(current->second), current->first));
        } else if constexpr (std::is_same_v<K, C::ParamEditBegin>) {
          return gesture(edit.begin_param_gesture(kind.body.param_id));
        } else if constexpr (std::is_same_v<K, C::ParamEditValue>) {
          return edit_value(edit, kind.body);
        } else {
          return gesture(edit.end_param_gesture(kind.body.param_id));
        }
      },
      read->kind);
}

}  // namespace zorv_core_device
