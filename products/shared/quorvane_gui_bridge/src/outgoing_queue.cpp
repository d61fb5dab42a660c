#include "quorvane_gui_bridge/outgoing_queue.h"

#include <fmt/format.h>

#include "json/write.h"

namespace quorvane_gui_bridge {

std::string outgoing_error_text(const OutgoingError& error) {
  switch (error.kind) {
    case OutgoingError::Kind::Closed:
      return std::string(async::unbounded::send_error_text());
    case OutgoingError::Kind::Full:
      return fmt::format(
          "the browser is not reading: more than {} bytes are waiting to be sent to it",
          error.limit);
    case OutgoingError::Kind::TooLarge:
      return fmt::format("message of {} bytes is larger than the {} bytes a browser can be sent",
                         error.bytes, error.limit);
  }
  return {};
}

base::Status<OutgoingError> OutgoingSender::send(const json::Value& value) const {
  std::string text = json::write(value, {.sort_keys = true});
  const size_t size = text.size();
  const OutgoingLimits& limits = shared_->limits;
  if (size > limits.message_bytes) {
    return base::err(OutgoingError{OutgoingError::Kind::TooLarge, size, limits.message_bytes});
  }
  const OutgoingError full{OutgoingError::Kind::Full, size, limits.queued_bytes};
  if (shared_->overrun.load()) return base::err(full);
  if (shared_->queued_bytes.fetch_add(size) + size > limits.queued_bytes) {
    shared_->queued_bytes.fetch_sub(size);
    shared_->overrun.store(true);
    return base::err(full);
  }
  if (!queue_.send(std::move(text)).ok()) {
    shared_->queued_bytes.fetch_sub(size);
    return base::err(OutgoingError{OutgoingError::Kind::Closed, size, 0});
  }
  return base::ok_status<OutgoingError>();
}

std::optional<std::string> OutgoingReceiver::try_receive() {
  std::optional<std::string> text = queue_.try_receive();
  if (text) shared_->queued_bytes.fetch_sub(text->size());
  return text;
}

std::pair<OutgoingSender, OutgoingReceiver> outgoing_queue(OutgoingLimits limits) {
  auto [sender, receiver] = async::unbounded::queue<std::string>();
  auto shared = std::make_shared<detail::OutgoingShared>(limits);
  return {OutgoingSender(std::move(sender), shared), OutgoingReceiver(std::move(receiver), shared)};
}

}  // namespace quorvane_gui_bridge
