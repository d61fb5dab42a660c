// The one error of every plug-in-side interface, returned as a value. Any thread.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace zorv_clap_adapter {

class PluginError {
 public:
  enum class Kind : uint8_t {
    InvalidParameter,
    InvalidState,
    UnsupportedHostGuiThreadingModel,
    RequiresInactive,
    Message,
  };

  static PluginError invalid_parameter() { return PluginError(Kind::InvalidParameter); }
  static PluginError invalid_state() { return PluginError(Kind::InvalidState); }
  static PluginError unsupported_host_gui_threading_model() {
    return PluginError(Kind::UnsupportedHostGuiThreadingModel);
  }
  static PluginError requires_inactive() { return PluginError(Kind::RequiresInactive); }
  // Shown exactly as given, with no prefix.
  static PluginError message(std::string text) {
    PluginError e(Kind::Message);
    e.message_ = std::move(text);
    return e;
  }
  // The same for text that lives as long as the program; allocates nothing, so the audio
  // thread can answer with it.
  static PluginError static_message(std::string_view text) {
    PluginError e(Kind::Message);
    e.static_text_ = text;
    return e;
  }

  Kind kind() const { return kind_; }
  // The text callers log through a "{}" placeholder.
  std::string_view display() const;
  // The form log lines use for an error inside a record: the variant name, and for a
  // message `Message("...")` with quotes, backslashes and control characters escaped.
  std::string debug_text() const;

  friend bool operator==(const PluginError& a, const PluginError& b) {
    return a.kind_ == b.kind_ && a.display() == b.display();
  }

 private:
  explicit PluginError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string message_;
  std::string_view static_text_;
};

template <class T>
using PluginResult = base::Result<T, PluginError>;
using PluginStatus = base::Status<PluginError>;

inline std::string_view PluginError::display() const {
  switch (kind_) {
    case Kind::InvalidParameter: return "invalid parameter";
    case Kind::InvalidState: return "invalid state";
    case Kind::UnsupportedHostGuiThreadingModel: return "unsupported host GUI threading model";
    case Kind::RequiresInactive: return "operation requires inactive processing state";
    case Kind::Message: break;
  }
  return message_.empty() ? static_text_ : std::string_view(message_);
}

}  // namespace zorv_clap_adapter

template <>
struct fmt::formatter<zorv_clap_adapter::PluginError> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const zorv_clap_adapter::PluginError& e, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};
