#include <fmt/format.h>

#include "qelt/channel_error.h"
#include "qelt/webview_error.h"

namespace qelt {

std::string WebViewError::text() const {
  switch (kind_) {
    case Kind::WebView:
      return fmt::format("WebView error: {}", detail_);
    case Kind::WebViewClosed:
      return "WebView is closed";
    case Kind::RunLoopNotInitialized:
      return "RunLoop is not initialized on the current thread";
    case Kind::Io:
      return fmt::format("IO error: {}", detail_);
    case Kind::PathNotFound:
      return fmt::format("Path not found: {}", detail_);
  }
  return detail_;
}

ChannelError ChannelError::from(const WebViewError& error) {
  if (error.kind() == WebViewError::Kind::WebViewClosed) return ChannelError(Kind::WebViewClosed);
  return ChannelError(Kind::WebView, error.text());
}

std::string ChannelError::text() const {
  switch (kind_) {
    case Kind::WebView:
      return fmt::format("WebView error: {}", detail_);
    case Kind::WebViewClosed:
      return "WebView is closed";
    case Kind::Json:
      return fmt::format("JSON serialization error: {}", detail_);
    case Kind::ChannelNotFound:
      return fmt::format("Channel {} not found", detail_);
    case Kind::ChannelClosed:
      return "Channel already closed";
    case Kind::InvalidChannelId:
      return fmt::format("Invalid channel ID format: {}", detail_);
  }
  return detail_;
}

}  // namespace qelt
