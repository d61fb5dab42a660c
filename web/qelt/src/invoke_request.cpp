#include "qelt/invoke_request.h"

#include <fmt/format.h>

#include "json/json.h"

namespace qelt {
namespace {

// The error id alone, from a message that failed as a whole.
std::optional<uint32_t> readable_error_id(const json::Value& message) {
  const json::Value* id = nullptr;
  if (const json::Object* object = message.as_object()) {
    for (const json::Member& member : *object) {
      if (member.key != "error") continue;
      if (id != nullptr) return std::nullopt;  // given twice: which one was meant is unknown
      id = &member.value;
    }
  } else if (const json::Array* array = message.as_array(); array && array->size() >= 3) {
    id = &(*array)[2];
  }
  if (id == nullptr) return std::nullopt;
  auto value = json::read_u32(*id);
  return value ? std::optional<uint32_t>(*value) : std::nullopt;
}

std::string write_sorted(const json::Value& value) {
  return json::write(value, {.sort_keys = true});
}

}  // namespace

base::Result<InvokeRequest, InvalidInvokeRequest> parse_invoke_request(std::string_view text) {
  auto parsed = json::parse(text, {.positions = false});
  if (!parsed) return base::err(InvalidInvokeRequest{parsed.error().message(), std::nullopt});
  InvokeRequest request;
  json::Field fields[] = {
      json::field("cmd", request.cmd),
      json::field("callback", request.callback),
      json::field("error", request.error),
      {"inner", true,
       [&](const json::Value& v) -> base::Status<json::Error> {
         if (!v.is_object()) return base::err(json::invalid_type(v, "a map"));
         request.inner = v;
         return base::ok_status<json::Error>();
       }},
  };
  auto read = json::read_record(*parsed, "InvokeRequest", fields);
  if (!read) {
    return base::err(InvalidInvokeRequest{read.error().message(), readable_error_id(*parsed)});
  }
  return request;
}

std::string success_reply_script(uint32_t callback, const json::Value& value) {
  return fmt::format("window.__QELT_INTERNALS__.invoke[{}]({})", callback, write_sorted(value));
}

std::string error_reply_script(uint32_t error, const json::Value& value) {
  return fmt::format("window.__QELT_INTERNALS__.invoke[{}](new Error({}))", error,
                     write_sorted(value));
}

}  // namespace qelt
