#include "qelt/channel.h"

#include <fmt/format.h>

#include "base/decimal.h"
#include "json/write.h"

namespace qelt {
namespace {

base::Status<ChannelError> sent(base::Status<WebViewError> dispatched) {
  if (!dispatched.ok()) return base::err(ChannelError::from(dispatched.error()));
  return base::ok_status<ChannelError>();
}

}  // namespace

base::Result<uint32_t, ChannelError> parse_channel_token(std::string_view token) {
  if (token.starts_with(kChannelTokenPrefix)) {
    auto id = base::parse_u32_decimal(token.substr(kChannelTokenPrefix.size()));
    if (id.ok()) return *id;
  }
  return base::err(ChannelError(ChannelError::Kind::InvalidChannelId, std::string(token)));
}

Channel::Channel(uint32_t id, WebViewDispatch webview)
    : id_(id),
      webview_(std::move(webview)),
      next_index_(std::make_shared<std::atomic<uint32_t>>(0)) {}

Channel::Channel(Channel&& other) noexcept
    : id_(other.id_),
      webview_(other.webview_),
      next_index_(other.next_index_),
      live_(std::exchange(other.live_, false)) {}

Channel::~Channel() {
  if (live_) (void)send_end();
}

base::Status<ChannelError> Channel::send(const json::Value& value) const {
  // Written before the index is taken: a message that fails here leaves no gap for the page
  // to wait on.
  std::string text = json::write(value, {.sort_keys = true});
  uint32_t index = take_index();
  std::string envelope = fmt::format(R"({{"message":{},"index":{}}})", text, index);
  if (envelope.size() < kInlineJsonLimit) return execute_callback(envelope);
  return send_large_data({ChannelDataKind::Json, {text.begin(), text.end()}}, index);
}

base::Status<ChannelError> Channel::check_document() const {
  if (webview_.is_alive() && !webview_.document_showing()) {
    return base::err(ChannelError(ChannelError::Kind::ChannelClosed));
  }
  return base::ok_status<ChannelError>();
}

base::Status<ChannelError> Channel::send_bytes(std::span<const uint8_t> bytes) const {
  uint32_t index = take_index();
  if (bytes.size() >= kInlineBytesLimit) {
    return send_large_data({ChannelDataKind::Binary, {bytes.begin(), bytes.end()}}, index);
  }
  BASE_TRY(check_document());
  return sent(webview_.post_evaluate_script(fmt::format(
      "window.__QELT_INTERNALS__.runCallback({}, {{ message: new Uint8Array([{}]).buffer, "
      "index: {} }})",
      id_, fmt::join(bytes, ","), index)));
}

base::Status<ChannelError> Channel::send_large_data(ChannelData data, uint32_t index) const {
  BASE_TRY(check_document());  // before the payload is parked for a page that cannot fetch it
  ChannelDataStore& store = ChannelDataStore::global();
  uint32_t data_id = store.next_id();
  store.insert(data_id, webview_.webview_id(), std::move(data));
  // A fetch that fails on the page still fills its index (with a skip), so the messages after
  // it are not held back for good.
  std::string script = fmt::format(
      "window.__QELT_INTERNALS__.fetchChannelData('__qelt_channel_fetch_data__', "
      "{{'X-Channel-Data-Id': '{}'}})\n"
      "                .then((response) => window.__QELT_INTERNALS__.runCallback({}, "
      "{{ message: response, index: {} }}))\n"
      "                .catch((error) => {{ console.error(error); "
      "window.__QELT_INTERNALS__.runCallback({}, {{ skip: true, index: {} }}); }})",
      data_id, id_, index, id_, index);
  return sent(webview_.post_evaluate_script_with_channel_data(std::move(script), data_id));
}

base::Status<ChannelError> Channel::execute_callback(std::string_view argument) const {
  BASE_TRY(check_document());
  return sent(webview_.post_evaluate_script(
      fmt::format("window.__QELT_INTERNALS__.runCallback({}, {})", id_, argument)));
}

base::Status<ChannelError> Channel::send_end() const {
  return execute_callback(fmt::format(R"({{"end":true,"index":{}}})", next_index_->load()));
}

base::Status<ChannelError> Channel::close() && {
  Channel released(std::move(*this));
  return released.send_end();
}

}  // namespace qelt
