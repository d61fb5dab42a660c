#include "zorv_core_device/gui_command_requests.h"

#include <array>
#include <string_view>

#include "json/read.h"
#include "zorv_core_device/src/page_records.h"

namespace zorv_core_device {
namespace {

constexpr std::array<std::string_view, 5> kLevelNames = {"trace", "debug", "info", "warn", "error"};

json::Field optional_level(std::string_view key, std::optional<GuiLogLevel>& out) {
  return json::Field{key, false, [&out](const json::Value& v) -> base::Status<json::Error> {
                       if (v.is_null()) {
                         out.reset();
                         return base::Unit{};
                       }
                       auto index = json::read_variant(v, kLevelNames);
                       if (!index.ok()) return base::err(std::move(index).error());
                       out = static_cast<GuiLogLevel>(*index);
                       return base::Unit{};
                     }};
}

}  // namespace

base::Result<WriteGuiLogRequest, json::Error> WriteGuiLogRequest::read(const json::Value& value) {
  return read_page_record<WriteGuiLogRequest>(value, "WriteGuiLogRequest", [](auto& r) {
    return std::vector{json::field("message", r.message), optional_level("level", r.level),
                       json::field("target", r.target), json::field("data", r.data)};
  });
}

base::Result<ExecuteCommandRequest, json::Error> ExecuteCommandRequest::read(
    const json::Value& value) {
  return read_page_record<ExecuteCommandRequest>(value, "ExecuteCommandRequest", [](auto& r) {
    return std::vector{json::field("command", r.command)};
  });
}

base::Result<GuiSessionStateGetRequest, json::Error> GuiSessionStateGetRequest::read(
    const json::Value& value) {
  return read_page_record<GuiSessionStateGetRequest>(
      value, "GuiSessionStateGetRequest",
      [](auto& r) { return std::vector{json::field("key", r.key)}; });
}

base::Result<GuiSessionStateSetRequest, json::Error> GuiSessionStateSetRequest::read(
    const json::Value& value) {
  return read_page_record<GuiSessionStateSetRequest>(
      value, "GuiSessionStateSetRequest", [](auto& r) {
        return std::vector{json::field("key", r.key), json::field("value", r.value)};
      });
}

}  // namespace zorv_core_device
