#include "quorvane_plugin_diagnostics/src/https_sender.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <mutex>

#include "zorv_log/log.h"

namespace quorvane_plugin_diagnostics {

namespace {

constexpr std::string_view kTarget = "quorvane_plugin_diagnostics::client";
constexpr long kConnectTimeoutMs = 10'000;
constexpr long kTransferTimeoutMs = 30'000;
constexpr int kIdlePollMs = 1'000;

bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

// An upload left at the close deadline while its server's name is still being looked up leaves
// that lookup to a resolver thread of libcurl's own (see send), which returns into libcurl
// whenever the system's lookup returns: possibly after the host has unloaded our bundle, and
// with it the last reference to libcurl. From the first upload on, libcurl therefore stays
// loaded for the rest of the process. Nothing of ours runs on that thread.
void keep_libcurl_loaded() {
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info curl{};
    Dl_info ours{};
    if (::dladdr(reinterpret_cast<void*>(&curl_multi_init), &curl) == 0 ||
        curl.dli_fname == nullptr ||
        ::dladdr(reinterpret_cast<void*>(&keep_libcurl_loaded), &ours) == 0 ||
        curl.dli_fbase == ours.dli_fbase)
      return;  // not a library of its own: nothing to keep
    // Never closed: the handle's only purpose is the no-delete mark.
    (void)::dlopen(curl.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  });
}

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::optional<std::string> report_proxy_from_environment() {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return std::string(value);
  }
  return std::nullopt;
}

std::unique_ptr<HttpsSender> HttpsSender::start(HttpsSenderSettings settings) {
  if (!curl_ready()) return nullptr;
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return nullptr;
  std::unique_ptr<HttpsSender> sender(new HttpsSender(std::move(settings), multi));
  try {
    sender->thread_ = std::thread([raw = sender.get()] { raw->run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return sender;
}

HttpsSender::HttpsSender(HttpsSenderSettings settings, CURLM* multi)
    : settings_(std::move(settings)), multi_(multi) {}

HttpsSender::~HttpsSender() {
  if (thread_.joinable()) close(std::chrono::milliseconds(0));
  curl_multi_cleanup(multi_);
}

bool HttpsSender::post(std::string body) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_ || queue_.size() >= kMaxQueued) return false;
    queue_.push_back(std::move(body));
  }
  wake_.notify_one();
  return true;
}

bool HttpsSender::close(std::chrono::milliseconds timeout) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closing_) {
      closing_ = true;
      deadline_ = std::chrono::steady_clock::now() + timeout;
    }
  }
  wake_.notify_one();
  curl_multi_wakeup(multi_);
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return all_sent_;
}

void HttpsSender::run() {
  pthread_setname_np(pthread_self(), "quorvane-report");
  for (;;) {
    std::string body;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      if (closing_ && std::chrono::steady_clock::now() >= deadline_) {
        all_sent_ = false;
        queue_.clear();
        return;
      }
      body = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!send(body)) {
      std::lock_guard<std::mutex> lock(mutex_);
      all_sent_ = false;
      queue_.clear();
      return;
    }
  }
}

bool HttpsSender::send(const std::string& body) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return true;  // nothing can be sent; not a matter of time
  curl_slist* list = nullptr;
  for (const std::string& header : settings_.headers) {
    curl_slist* grown = curl_slist_append(list, header.c_str());
    if (grown == nullptr) {
      curl_slist_free_all(list);
      return true;
    }
    list = grown;
  }
  std::unique_ptr<curl_slist, ListDeleter> headers(list);
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, settings_.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings_.trusted_ca_file)
    curl_easy_setopt(e, CURLOPT_CAINFO, settings_.trusted_ca_file->c_str());
  // An empty proxy text keeps libcurl from reading proxy variables of its own choosing.
  curl_easy_setopt(e, CURLOPT_PROXY, settings_.proxy ? settings_.proxy->c_str() : "");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Removing a transfer whose name lookup has not returned would otherwise wait for the lookup
  // (seconds with a slow resolver), past the close deadline; with this, libcurl leaves the
  // lookup's thread to end by itself.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard_body);

  keep_libcurl_loaded();
  if (curl_multi_add_handle(multi_, e) != CURLM_OK) return true;
  bool finished = false;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi_, &running);
    if (running == 0) {
      finished = true;
      break;
    }
    int wait_ms = kIdlePollMs;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closing_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        wait_ms = static_cast<int>(std::min<int64_t>(left.count(), kIdlePollMs));
      }
    }
    curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
  }
  if (finished) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      long status = 0;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
      if (message->data.result != CURLE_OK) {
        ZLOG_DEBUG(kTarget, "report upload failed: {}", curl_easy_strerror(message->data.result));
      } else if (status < 200 || status >= 300) {
        ZLOG_DEBUG(kTarget, "report upload refused: HTTP {}", status);
      }
    }
  }
  curl_multi_remove_handle(multi_, e);
  return finished;
}

}  // namespace quorvane_plugin_diagnostics
