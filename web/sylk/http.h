// The HTTP records that pass between the web-view host and its custom-scheme handlers and
// page-message handler: requests the page makes and responses the handlers give. Plain values;
// any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sylk {

struct HttpHeader {
  std::string name;
  std::string value;
  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// Header fields in the order they were added; a name may repeat.
class HttpHeaders {
 public:
  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<HttpHeader> headers) : headers_(headers) {}

  void append(std::string name, std::string value) {
    headers_.push_back({std::move(name), std::move(value)});
  }
  // The value of the first field whose name equals `name` ignoring ASCII case, or nullptr.
  const std::string* get(std::string_view name) const;

  size_t size() const { return headers_.size(); }
  bool empty() const { return headers_.empty(); }
  auto begin() const { return headers_.begin(); }
  auto end() const { return headers_.end(); }

  friend bool operator==(const HttpHeaders&, const HttpHeaders&) = default;

 private:
  std::vector<HttpHeader> headers_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string uri;
  HttpHeaders headers;
  std::vector<uint8_t> body;

  // The URI's path without query or fragment ("/fetch" for "qelt-channel://localhost/fetch?a").
  std::string_view path() const;
  // The body as text (bytes unchanged).
  std::string_view body_text() const {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
  }
};

struct HttpResponse {
  uint16_t status = 200;
  HttpHeaders headers;
  std::vector<uint8_t> body;

  std::string_view body_text() const {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
  }
  friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

}  // namespace sylk
