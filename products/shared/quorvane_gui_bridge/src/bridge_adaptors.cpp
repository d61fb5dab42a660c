#include "quorvane_gui_bridge/bridge_adaptors.h"

#include <string>

namespace quorvane_gui_bridge {

json::Value bridge_error_text(const json::Error& error) {
  // Without a place in a text: the arguments were parsed before the command ran.
  return json::Value(std::string(error.reason()));
}

json::Value bridge_error_text(const qelt::ChannelError& error) { return json::Value(error.text()); }

json::Value bridge_error_text(const OutgoingError& error) {
  return json::Value(outgoing_error_text(error));
}

}  // namespace quorvane_gui_bridge
