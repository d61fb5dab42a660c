#include "sylk_webkitgtk/src/scheme_exchange.h"

namespace sylk_webkitgtk {
namespace {

// The request body WebKit hands over, read as the host reads it.
class InputStreamBody final : public sylk::BodyStream {
 public:
  explicit InputStreamBody(GInputStream* stream) : stream_(stream) {}
  ~InputStreamBody() override { g_object_unref(stream_); }
  InputStreamBody(const InputStreamBody&) = delete;
  InputStreamBody& operator=(const InputStreamBody&) = delete;

  ptrdiff_t read(uint8_t* into, size_t capacity) override {
    GError* error = nullptr;
    const gssize count = g_input_stream_read(stream_, into, capacity, nullptr, &error);
    if (error != nullptr) {
      g_error_free(error);
      return -1;
    }
    return count;
  }

 private:
  GInputStream* stream_;
};

}  // namespace

sylk::SchemeRequest scheme_request_from(const Api& api, WebKitURISchemeRequest* request) {
  sylk::SchemeRequest result;
  if (const char* method = api.webkit_uri_scheme_request_get_http_method(request)) {
    result.method = method;
  }
  if (const char* uri = api.webkit_uri_scheme_request_get_uri(request)) result.uri = uri;
  if (SoupMessageHeaders* headers = api.webkit_uri_scheme_request_get_http_headers(request)) {
    api.soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer into) {
          static_cast<std::vector<sylk::HttpHeader>*>(into)->push_back({name, value});
        },
        &result.headers);
  }
  if (GInputStream* body = api.webkit_uri_scheme_request_get_http_body(request)) {
    result.body_stream = std::make_unique<InputStreamBody>(body);
  } else {
    result.body.emplace();
  }
  return result;
}

void finish_with(const Api& api, WebKitURISchemeRequest* request,
                 const sylk::SchemeResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer =
      api.webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  g_object_unref(stream);
  api.webkit_uri_scheme_response_set_status(answer, response.status, nullptr);
  SoupMessageHeaders* headers = api.soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const sylk::HttpHeader& header : response.headers) {
    api.soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    if (header.name == "content-type") {
      api.webkit_uri_scheme_response_set_content_type(answer, header.value.c_str());
    }
  }
  api.webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes them
  api.webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

}  // namespace sylk_webkitgtk
