#include "sylk/src/custom_protocol_registry.h"

#include <mutex>

namespace sylk {

CustomProtocolRegistry& CustomProtocolRegistry::global() {
  static CustomProtocolRegistry registry;
  return registry;
}

void CustomProtocolRegistry::insert(std::string webview_id, Handlers handlers) {
  Handlers replaced;  // released after the lock, so no handler's end runs under it
  std::unique_lock lock(mutex_);
  Handlers& slot = entries_[std::move(webview_id)];
  replaced.swap(slot);
  slot = std::move(handlers);
}

void CustomProtocolRegistry::remove(std::string_view webview_id) {
  Handlers removed;
  std::unique_lock lock(mutex_);
  auto entry = entries_.find(webview_id);
  if (entry == entries_.end()) return;
  removed.swap(entry->second);
  entries_.erase(entry);
}

bool CustomProtocolRegistry::contains(std::string_view webview_id) const {
  std::shared_lock lock(mutex_);
  return entries_.find(webview_id) != entries_.end();
}

std::shared_ptr<const CustomProtocolHandler> CustomProtocolRegistry::handler(
    std::string_view webview_id, size_t index) const {
  std::shared_lock lock(mutex_);
  auto entry = entries_.find(webview_id);
  if (entry == entries_.end() || index >= entry->second.size()) return nullptr;
  return entry->second[index];
}

}  // namespace sylk
