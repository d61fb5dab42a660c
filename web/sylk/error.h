// The web-view host's error: one kind per way an operation of the host can fail, each with
// its fixed display text. Plain value; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sylk {

class Error {
 public:
  // The kinds in their fixed order. Kinds that wrap a foreign error (an I/O, HTTP, UTF-8,
  // window-handle or URL error) keep that error's text as their detail.
  enum class Kind : uint8_t {
    ScriptInitFailed,
    BadRequest,
    InteriorNul,
    ChannelReceive,
    ChannelClosed,
    MessageSendFailed,
    Io,
    Http,
    ProxyEndpointFailed,
    WindowHandle,
    WindowHandleKindUnsupported,
    InvalidUtf8,
    NotOnMainThread,
    InvalidSchemeTask,
    SchemeRegistrationFailed,
    DuplicateProtocol,
    DuplicateContextProtocol,
    InvalidUrl,
    DataStoreOpen,
  };

  // `detail`: the wrapped error's text, the request text or the scheme name, by kind.
  explicit Error(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  // The display text, e.g. "Duplicate custom protocol 'x' registered on the WebViewBuilder".
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

}  // namespace sylk
