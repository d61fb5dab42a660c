#include "sylk/error.h"

#include <fmt/format.h>

namespace sylk {

std::string Error::text() const {
  switch (kind_) {
    case Kind::ScriptInitFailed:
      return "Failed to initialize the script";
    case Kind::BadRequest:
      return fmt::format("Bad RPC request: {} ((1))", detail_);
    case Kind::ChannelClosed:
      return "sending on a closed channel";
    case Kind::MessageSendFailed:
      return "Failed to send the message";
    case Kind::Io:
      return fmt::format("IO error: {}", detail_);
    case Kind::ProxyEndpointFailed:
      return "Failed to create proxy endpoint";
    case Kind::WindowHandleKindUnsupported:
      return "the window handle kind is not supported";
    case Kind::NotOnMainThread:
      return "not on the main thread";
    case Kind::InvalidSchemeTask:
      return "Custom protocol task is invalid.";
    case Kind::SchemeRegistrationFailed:
      return fmt::format(
          "Failed to register URL scheme: {}, could be due to invalid URL scheme or the scheme "
          "is already registered.",
          detail_);
    case Kind::DuplicateProtocol:
      return fmt::format("Duplicate custom protocol '{}' registered on the WebViewBuilder",
                         detail_);
    case Kind::DuplicateContextProtocol:
      return fmt::format(
          "Duplicate custom protocol '{}' registered on the same web context on Linux", detail_);
    case Kind::DataStoreOpen:
      return "data store is currently opened";
    // These show the wrapped error's own text.
    case Kind::InteriorNul:
    case Kind::ChannelReceive:
    case Kind::Http:
    case Kind::WindowHandle:
    case Kind::InvalidUtf8:
    case Kind::InvalidUrl:
      return detail_;
  }
  return detail_;
}

}  // namespace sylk
