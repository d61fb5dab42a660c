// The process's custom-scheme handlers by web view: each web view's id text with its handlers
// in the order its schemes were registered. A web view's entry lives from its build until its
// drop; a scheme request or a late answer of a web view without an entry does nothing. Any
// thread: one reader-writer lock, never held while a handler runs.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sylk/handlers.h"

namespace sylk {

class CustomProtocolRegistry {
 public:
  using Handlers = std::vector<std::shared_ptr<const CustomProtocolHandler>>;

  static CustomProtocolRegistry& global();

  // Replaces any entry of the same id.
  void insert(std::string webview_id, Handlers handlers);
  void remove(std::string_view webview_id);
  bool contains(std::string_view webview_id) const;
  // The handler at `index` of the web view's entry, or null.
  std::shared_ptr<const CustomProtocolHandler> handler(std::string_view webview_id,
                                                       size_t index) const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, Handlers, std::less<>> entries_;
};

}  // namespace sylk
