// What a built web view holds, and how it answers its backend's events. Shared by the
// WebView (the owner) and, weakly, by pending custom-scheme responders.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sylk/allowed_origins.h"
#include "sylk/backend.h"
#include "sylk/handlers.h"
#include "sylk/keyboard_routing.h"
#include "sylk/webview.h"

namespace sylk {

struct WebView::State final : ViewEvents, std::enable_shared_from_this<WebView::State> {
  std::shared_ptr<Backend> backend;
  ViewId id = 0;
  std::string id_text;
  AllowedOrigins origins;
  std::vector<std::pair<std::string, CustomProtocolHandler>> schemes;
  PageMessageHandler page_message_handler;
  PageLoadHandler page_load_handler;
  bool message_handler_added = false;

  // Read by key handling on the main thread, replaced through the web view; its own lock.
  mutable std::mutex routing_mutex;
  KeyboardEventRouting routing;

  void load_committed(std::string_view url) override;
  void load_finished(std::string_view url) override;
  void script_message(std::string_view frame_url, std::string body) override;
  void scheme_request(std::string_view scheme, HttpRequest request,
                      std::function<void(HttpResponse)> answer) override;
  KeyRoute key_route(const KeyPress& key) override;
  AcceleratorDecision accelerator_route(const KeyPress& key) override;
};

}  // namespace sylk
