// What the web-view host calls back into: custom-scheme handlers with their one-shot
// responders, the page-message handler and the page-load handler. All are called on the
// main (GUI) thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "sylk/http.h"

namespace sylk {

// Answers one request of a custom scheme. The first call writes the response to the page;
// later calls, and a call after the web view is gone, do nothing. A responder released without
// being called leaves the request unanswered. Move-only; main thread.
class CustomProtocolResponder {
 public:
  using Sink = std::function<void(HttpResponse)>;

  explicit CustomProtocolResponder(Sink sink) : sink_(std::move(sink)) {}
  CustomProtocolResponder(CustomProtocolResponder&&) noexcept = default;
  CustomProtocolResponder& operator=(CustomProtocolResponder&&) noexcept = default;
  CustomProtocolResponder(const CustomProtocolResponder&) = delete;
  CustomProtocolResponder& operator=(const CustomProtocolResponder&) = delete;

  void respond(HttpResponse response) {
    Sink sink = std::move(sink_);
    sink_ = nullptr;
    if (sink) sink(std::move(response));
  }

 private:
  Sink sink_;
};

// Serves one custom scheme: called with the web view's id text, the request and the
// responder for it.
using CustomProtocolHandler = std::function<void(std::string_view webview_id, HttpRequest request,
                                                 CustomProtocolResponder responder)>;

// Called once for every text the page posts through `window.ipc.postMessage`: the request's
// body is the text and its URI the address of the frame that posted it.
using PageMessageHandler = std::function<void(const HttpRequest& request)>;

enum class PageLoadEvent : uint8_t {
  Started,   // a navigation committed
  Finished,  // a navigation finished
};

using PageLoadHandler = std::function<void(PageLoadEvent event, std::string_view url)>;

}  // namespace sylk
