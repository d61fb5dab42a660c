// Posts report envelopes over HTTPS on a thread of its own, so that a reporting thread never
// waits for the network. Certificate and host checks are always on; the only trust setting
// replaces the system's roots with a given CA file, which tests use for their own server.
// post and close may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef void CURLM;

namespace quorvane_plugin_diagnostics {

struct HttpsSenderSettings {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> proxy;  // none: connect directly
  std::optional<std::string> trusted_ca_file;
};

// The proxy of the report upload: HTTPS_PROXY, else https_proxy, else HTTP_PROXY, else
// http_proxy (an empty variable counts as unset); none means a direct connection.
std::optional<std::string> report_proxy_from_environment();

class HttpsSender {
 public:
  // None when libcurl or the thread cannot be set up.
  static std::unique_ptr<HttpsSender> start(HttpsSenderSettings settings);
  // Closes without waiting when close was not called.
  ~HttpsSender();
  HttpsSender(const HttpsSender&) = delete;
  HttpsSender& operator=(const HttpsSender&) = delete;

  // Queues one body; false when closing or when the queue is full.
  bool post(std::string body);
  // Takes no more bodies, goes on sending the queued ones until `timeout` has passed, then
  // abandons the rest and ends the thread. True when everything queued was sent.
  bool close(std::chrono::milliseconds timeout);

  // Most bodies waiting at once; more are dropped.
  static constexpr size_t kMaxQueued = 30;

 private:
  explicit HttpsSender(HttpsSenderSettings settings, CURLM* multi);
  void run();
  // Sends one body; false when it was abandoned at the close deadline.
  bool send(const std::string& body);

  const HttpsSenderSettings settings_;
  CURLM* const multi_;  // curl_multi_wakeup interrupts a transfer's wait from close
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  bool closing_ = false;
  std::chrono::steady_clock::time_point deadline_{};
  bool all_sent_ = true;  // written by the thread before it ends
  std::thread thread_;
};

}  // namespace quorvane_plugin_diagnostics
