#include "base/debug_quoted.h"
#include "zorv_clap_adapter/interface/error.h"

namespace zorv_clap_adapter {

std::string PluginError::debug_text() const {
  switch (kind_) {
    case Kind::InvalidParameter: return "InvalidParameter";
    case Kind::InvalidState: return "InvalidState";
    case Kind::UnsupportedHostGuiThreadingModel: return "UnsupportedHostGuiThreadingModel";
    case Kind::RequiresInactive: return "RequiresInactive";
    case Kind::Message: break;
  }
  return "Message(" + base::debug_quoted(display()) + ")";
}

}  // namespace zorv_clap_adapter
