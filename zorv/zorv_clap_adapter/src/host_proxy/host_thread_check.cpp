#include "zorv_clap_adapter/src/host_proxy/host_thread_check.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/main_thread.h"

namespace zorv_clap_adapter::host_proxy {
namespace {

// The live registrations, oldest first; the last one is the process's rule.
std::mutex g_mutex;
std::vector<const HostThreadCheck*> g_live;

void publish_newest_locked(bool (*query)(const void*)) {
  if (g_live.empty()) {
    base::set_main_thread_query(nullptr, nullptr);
  } else {
    base::set_main_thread_query(query, g_live.back());
  }
}

}  // namespace

std::unique_ptr<HostThreadCheck> HostThreadCheck::attach(const clap_host_t* host) {
  if (host == nullptr || host->get_extension == nullptr) return nullptr;
  const auto* ext = static_cast<const clap_host_thread_check_t*>(
      host->get_extension(host, CLAP_EXT_THREAD_CHECK));
  if (ext == nullptr || ext->is_main_thread == nullptr) return nullptr;
  return std::make_unique<HostThreadCheck>(host, ext->is_main_thread);
}

HostThreadCheck::HostThreadCheck(const clap_host_t* host,
                                 bool (*is_main_thread)(const clap_host_t*))
    : host_(host), is_main_thread_(is_main_thread) {
  std::lock_guard lock(g_mutex);
  g_live.push_back(this);
  publish_newest_locked(&HostThreadCheck::query);
}

HostThreadCheck::~HostThreadCheck() {
  std::lock_guard lock(g_mutex);
  const bool was_newest = !g_live.empty() && g_live.back() == this;
  std::erase(g_live, this);
  if (was_newest) publish_newest_locked(&HostThreadCheck::query);
}

bool HostThreadCheck::query(const void* self) {
  const auto* check = static_cast<const HostThreadCheck*>(self);
  return check->is_main_thread_(check->host_);
}

}  // namespace zorv_clap_adapter::host_proxy
