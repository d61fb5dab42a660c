// Bulk channel payloads waiting to be fetched by their page through the "qelt-channel"
// scheme. Each entry is bound to the web view whose page may fetch it, is taken once, and is
// freed at the latest with that web view. One store per process; any thread (one mutex, held
// for one operation at a time).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelt {

enum class ChannelDataKind : uint8_t { Json, Binary };

struct ChannelData {
  ChannelDataKind kind = ChannelDataKind::Json;
  std::vector<uint8_t> bytes;
  friend bool operator==(const ChannelData&, const ChannelData&) = default;
};

class ChannelDataStore {
 public:
  // The process's store.
  static ChannelDataStore& global();

  // Data ids count from 1 (wrapping at 2^32).
  uint32_t next_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

  // Replaces an entry under the same id.
  void insert(uint32_t id, std::string webview_id, ChannelData data);
  // Removes and gives the entry, only to the web view it is bound to.
  std::optional<ChannelData> take(uint32_t id, std::string_view webview_id);
  void discard(uint32_t id);
  // Frees every entry of a web view that is going away.
  void discard_webview(std::string_view webview_id);
  bool contains(uint32_t id) const;

 private:
  struct Entry {
    std::string webview_id;
    ChannelData data;
  };
  std::atomic<uint32_t> next_id_{1};
  mutable std::mutex mutex_;
  std::map<uint32_t, Entry> entries_;
};

}  // namespace qelt
