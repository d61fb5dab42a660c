#include "sylk/scheme_task.h"

#include <algorithm>
#include <string_view>

#include "sylk/src/ascii.h"
#include "sylk/uri.h"

namespace sylk {
namespace {

// RFC 9110 token characters: methods and header names.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
  });
}

// A field value may hold tab, visible ASCII, space and bytes above 0x7F, no control byte.
bool is_field_value(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

// A URI is printable ASCII without spaces, and has a scheme.
bool is_uri(std::string_view text) {
  bool printable = std::all_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c > 0x20 && c < 0x7F;
  });
  return printable && split_uri(text).has_value();
}

std::vector<uint8_t> read_whole(BodyStream& stream) {
  constexpr size_t kMinimumRoom = 128;
  std::vector<uint8_t> body;
  size_t length = 0;
  for (;;) {
    if (body.size() - length < kMinimumRoom)
      body.resize(body.size() + std::max(kMinimumRoom, body.size()));
    ptrdiff_t count = stream.read(body.data() + length, body.size() - length);
    if (count <= 0) break;
    length += static_cast<size_t>(count);
  }
  body.resize(length);
  return body;
}

}  // namespace

std::optional<HttpRequest> http_request_from(SchemeRequest& request) {
  HttpRequest out;
  if (request.body) {
    out.body = std::move(*request.body);
  } else if (request.body_stream) {
    out.body = read_whole(*request.body_stream);
  }
  if (!is_uri(request.uri) || !is_token(request.method)) return std::nullopt;
  for (HttpHeader& header : request.headers) {
    if (!is_token(header.name) || !is_field_value(header.value)) return std::nullopt;
    out.headers.append(std::move(header.name), std::move(header.value));
  }
  out.method = std::move(request.method);
  out.uri = std::move(request.uri);
  return out;
}

SchemeResponse not_found_response() { return SchemeResponse{.status = 404}; }

SchemeResponse scheme_response_from(HttpResponse response) {
  SchemeResponse out{.status = response.status};
  auto set = [&](std::string name, const std::string& value) {
    if (!ascii::is_visible_or_tab(value)) return;
    for (HttpHeader& header : out.headers) {
      if (header.name == name) {
        header.value = value;
        return;
      }
    }
    out.headers.push_back({std::move(name), value});
  };
  if (const std::string* type = response.headers.get("content-type")) set("content-type", *type);
  set("content-length", std::to_string(response.body.size()));
  for (const HttpHeader& header : response.headers) set(ascii::lower(header.name), header.value);
  out.body = std::move(response.body);
  return out;
}

}  // namespace sylk
