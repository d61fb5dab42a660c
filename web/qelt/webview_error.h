// The error of the framework's web view, its builder and its dispatch. Plain value; any
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "sylk/error.h"

namespace qelt {

class WebViewError {
 public:
  enum class Kind : uint8_t {
    WebView,                // the web-view host failed; detail: its text
    WebViewClosed,          // the web view is gone
    RunLoopNotInitialized,  // no run loop to run the operation on
    Io,                     // detail: the I/O error's text
    PathNotFound,           // detail: the path
  };

  explicit WebViewError(Kind kind, std::string detail = {})
      : kind_(kind), detail_(std::move(detail)) {}
  // A host error becomes `WebView` with the host's text.
  static WebViewError from(const sylk::Error& error) {
    return WebViewError(Kind::WebView, error.text());
  }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // "WebView error: {}", "WebView is closed", "RunLoop is not initialized on the current
  // thread", "IO error: {}", "Path not found: {}".
  std::string text() const;

  friend bool operator==(const WebViewError&, const WebViewError&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

}  // namespace qelt
