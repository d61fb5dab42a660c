// An ordered stream of messages from native code to one page-side `Channel` object. The page
// passes its channel's token as a command argument; each message carries a running index so
// that the page restores their order, whatever thread sent them. Small messages travel inside
// the script that delivers them; large ones are parked in the channel-data store and fetched
// by the page through the "qelt-channel" scheme. Copies share the index counter; every copy
// sends the end marker when released. Any thread.
//
// A channel made from a dispatch bound to a document (a command's, see CommandContext) talks
// to that document's page only: once a later document shows, the page-side object is gone
// with its page, whose successor reuses the id for something else. Its messages are then
// dropped (checked where the script is evaluated, so a message already on its way is dropped
// too) and each send fails with ChannelClosed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "qelt/channel_data_store.h"
#include "qelt/channel_error.h"
#include "qelt/webview.h"

namespace qelt {

// A JSON envelope this long or longer, and this many raw bytes or more, go as bulk data.
inline constexpr size_t kInlineJsonLimit = 8192;
inline constexpr size_t kInlineBytesLimit = 1024;

class Channel {
 public:
  // A channel to the page-side object with callback id `id`, indexes from 0.
  Channel(uint32_t id, WebViewDispatch webview);
  Channel(const Channel& other) = default;
  Channel(Channel&& other) noexcept;
  Channel& operator=(const Channel&) = delete;
  Channel& operator=(Channel&&) = delete;
  // Sends the end marker; its outcome is not looked at.
  ~Channel();

  uint32_t id() const { return id_; }
  // False once the page-side object went with its document; always true for a channel of no
  // document.
  bool document_showing() const { return webview_.document_showing(); }

  // {"message":<value>,"index":N}, inline or as bulk JSON.
  base::Status<ChannelError> send(const json::Value& value) const;
  // An ArrayBuffer on the page, inline or as bulk bytes.
  base::Status<ChannelError> send_bytes(std::span<const uint8_t> bytes) const;
  // Parks the payload for the page and makes it fetch it as message `index`.
  base::Status<ChannelError> send_large_data(ChannelData data, uint32_t index) const;
  // Calls the page channel's handler with `argument` (script text) as it is.
  base::Status<ChannelError> execute_callback(std::string_view argument) const;
  // {"end":true,"index":N}, N the number of indexes taken so far.
  base::Status<ChannelError> send_end() const;
  // Sends the end marker and gives its outcome; the channel is then released (which sends
  // it once more).
  base::Status<ChannelError> close() &&;

 private:
  uint32_t take_index() const { return next_index_->fetch_add(1); }
  // ChannelClosed when the channel's document has gone while its web view lives on (a web view
  // that is gone answers for itself when the script is posted).
  base::Status<ChannelError> check_document() const;

  uint32_t id_;
  WebViewDispatch webview_;
  std::shared_ptr<std::atomic<uint32_t>> next_index_;
  bool live_ = true;  // false once moved from
};

// What a page channel's token begins with; the channel's id follows in decimal.
inline constexpr std::string_view kChannelTokenPrefix = "__CHANNEL__:";

// "__CHANNEL__:" and the id in decimal (an optional "+", at most 4294967295), nothing else.
// Any other text: InvalidChannelId holding the whole text.
base::Result<uint32_t, ChannelError> parse_channel_token(std::string_view token);

}  // namespace qelt
