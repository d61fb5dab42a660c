// One request of a custom URL scheme as the platform backend hands it over and the answer the
// backend writes back, with the rules that turn one into a handler's HttpRequest and a
// handler's HttpResponse into the other. Plain values and pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sylk/http.h"

namespace sylk {

// The backend's key of a running scheme request within its view. A key may come again for a
// later request once the earlier one is over.
using SchemeTaskId = uint64_t;

// A request body that arrives in pieces.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Reads up to `capacity` bytes into `into`: the count read, 0 at the end, below 0 on failure.
  virtual ptrdiff_t read(uint8_t* into, size_t capacity) = 0;
};

struct SchemeRequest {
  std::string method = "GET";
  std::string uri;
  std::vector<HttpHeader> headers;  // in the engine's order
  std::optional<std::vector<uint8_t>> body;
  std::unique_ptr<BodyStream> body_stream;  // read when there is no `body`
};

struct SchemeResponse {
  uint16_t status = 200;
  std::vector<HttpHeader> headers;  // lower-case names, each once
  std::vector<uint8_t> body;
  friend bool operator==(const SchemeResponse&, const SchemeResponse&) = default;
};

// The handler's request: the body read whole (from the stream until it ends or fails), or none
// when the URI, the method or a header cannot be an HTTP request's.
std::optional<HttpRequest> http_request_from(SchemeRequest& request);

// Status 404 with no header and no body: the answer to a request that cannot be read.
SchemeResponse not_found_response();

// The backend's answer for `response`: "content-type" (when given) and "content-length" (of
// the body) first, then every header of the response in order under its lower-case name; a
// name given again replaces the earlier value, so the handler's own Content-Length wins. A
// value with a byte outside tab and 0x20 ... 0x7E is left out.
SchemeResponse scheme_response_from(HttpResponse response);

}  // namespace sylk
