// The page's command message and the scripts that answer it. The page posts
// {"cmd":…,"callback":…,"error":…,"inner":{…}} (or the same four values as an array); the
// answer calls the page function registered under the callback id with the result, or the one
// under the error id with an Error. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace qelt {

struct InvokeRequest {
  std::string cmd;
  uint32_t callback = 0;  // id of the page function that receives a success value
  uint32_t error = 0;     // id of the page function that receives an error value
  json::Value inner;      // the command's arguments, always a JSON object
};

// Why a message could not be read, and the error id to answer on when that much of it could
// be read (the error's place in the object, or third in the array form).
struct InvalidInvokeRequest {
  std::string reason;
  std::optional<uint32_t> error_id;
};

// All four members are required and none may repeat; other members are ignored. The ids are
// whole numbers from 0 to 4294967295; `inner` must be an object.
base::Result<InvokeRequest, InvalidInvokeRequest> parse_invoke_request(std::string_view text);

// "window.__QELT_INTERNALS__.invoke[{callback}]({json})"
std::string success_reply_script(uint32_t callback, const json::Value& value);
// "window.__QELT_INTERNALS__.invoke[{error}](new Error({json}))"
std::string error_reply_script(uint32_t error, const json::Value& value);

}  // namespace qelt
