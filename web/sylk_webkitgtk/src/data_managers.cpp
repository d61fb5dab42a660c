#include "sylk_webkitgtk/src/data_managers.h"

#include <map>
#include <memory>
#include <string>

namespace sylk_webkitgtk {
namespace {

struct WeakManager {
  WeakManager() { g_weak_ref_init(&ref, nullptr); }
  ~WeakManager() { g_weak_ref_clear(&ref); }
  GWeakRef ref;
};

}  // namespace

WebKitWebsiteDataManager* acquire_data_manager(const Api& api,
                                               const std::optional<std::filesystem::path>& folder,
                                               bool non_persistent) {
  if (non_persistent) return api.webkit_website_data_manager_new_ephemeral();
  // Weak, so that the manager (and WebKit's network process with it) goes once its last view
  // has gone; the next view of the folder then makes a new one.
  static std::map<std::string, std::unique_ptr<WeakManager>> managers;
  const std::string key = folder ? folder->string() : std::string();
  auto& slot = managers[key];
  if (!slot) slot = std::make_unique<WeakManager>();
  if (gpointer live = g_weak_ref_get(&slot->ref)) {
    return static_cast<WebKitWebsiteDataManager*>(live);
  }
  WebKitWebsiteDataManager* manager = nullptr;
  if (folder) {
    const std::string cache = (*folder / "cache").string();
    manager = api.webkit_website_data_manager_new("base-data-directory", key.c_str(),
                                                  "base-cache-directory", cache.c_str(), nullptr);
  } else {
    manager = api.webkit_website_data_manager_new(nullptr, nullptr);
  }
  g_weak_ref_set(&slot->ref, manager);
  return manager;
}

}  // namespace sylk_webkitgtk
