// The error of every channel operation. Plain value; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "qelt/webview_error.h"
#include "sylk/error.h"

namespace qelt {

class ChannelError {
 public:
  enum class Kind : uint8_t {
    WebView,           // detail: the web-view host's or the dispatch's text
    WebViewClosed,     // the page's web view is gone
    Json,              // detail: the JSON writer's message
    ChannelNotFound,   // detail: the channel id
    ChannelClosed,     //
    InvalidChannelId,  // detail: the offending text
  };

  explicit ChannelError(Kind kind, std::string detail = {})
      : kind_(kind), detail_(std::move(detail)) {}
  static ChannelError from(const sylk::Error& error) {
    return ChannelError(Kind::WebView, error.text());
  }
  // A web view that is gone stays "closed"; any other dispatch failure keeps its text.
  static ChannelError from(const WebViewError& error);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // "WebView error: {}", "WebView is closed", "JSON serialization error: {}", "Channel {} not
  // found", "Channel already closed", "Invalid channel ID format: {}".
  std::string text() const;

  friend bool operator==(const ChannelError&, const ChannelError&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

}  // namespace qelt
