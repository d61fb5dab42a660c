#include "qelt/channel_data_store.h"

#include <iterator>

#include "base/no_destroy.h"

namespace qelt {

ChannelDataStore& ChannelDataStore::global() {
  // Never destroyed: used until exit. In static storage, so that a bundle unloaded leaves
  // nothing of it on the heap (its entries go with their web views).
  static base::NoDestroy<ChannelDataStore> store;
  return store.get();
}

void ChannelDataStore::insert(uint32_t id, std::string webview_id, ChannelData data) {
  Entry entry{std::move(webview_id), std::move(data)};
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(id, std::move(entry));
}

std::optional<ChannelData> ChannelDataStore::take(uint32_t id, std::string_view webview_id) {
  std::optional<ChannelData> taken;
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.webview_id != webview_id) return taken;
  taken = std::move(it->second.data);
  entries_.erase(it);
  return taken;
}

void ChannelDataStore::discard(uint32_t id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

void ChannelDataStore::discard_webview(std::string_view webview_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.webview_id == webview_id; });
}

bool ChannelDataStore::contains(uint32_t id) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(id);
}

}  // namespace qelt
