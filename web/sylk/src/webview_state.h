// What a built web view holds, and how it answers its backend's events. Shared by the
// WebView (the owner) and, weakly, by pending custom-scheme responders.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sylk/backend.h"
#include "sylk/drag_drop.h"
#include "sylk/handlers.h"
#include "sylk/keyboard_routing.h"
#include "sylk/navigation.h"
#include "sylk/src/task_tokens.h"
#include "sylk/webview.h"

namespace sylk {

struct WebView::State final : ViewEvents, std::enable_shared_from_this<WebView::State> {
  State(std::shared_ptr<Backend> backend, ViewId id, NavigationPolicy navigation)
      : backend(std::move(backend)),
        id(id),
        id_text(std::to_string(id)),
        navigation(std::move(navigation)) {}

  std::shared_ptr<Backend> backend;
  ViewId id;
  std::string id_text;  // the registry's key and what scheme handlers are told; freed with us
  uint64_t parent_window = 0;
  Frame bounds;  // as last set, y from the parent's top edge
  // What the host asked for, placed again when the parent's geometry changes.
  std::optional<Rect> requested_bounds;
  std::optional<double> device_zoom;
  NavigationPolicy navigation;
  std::vector<std::string> scheme_names;  // in registry order
  PageMessageHandler page_message_handler;
  PageLoadHandler page_load_handler;
  TitleHandler title_handler;
  ProcessTerminatedHandler process_terminated_handler;
  DownloadStartHandler download_start_handler;
  DownloadFinishHandler download_finish_handler;
  DropHandler drop_handler;
  NewWindowHandler new_window_handler;
  bool message_handler_added = false;
  bool removed = false;  // the web view was dropped; the backend knows the view no longer
  bool cursor_hidden = false;  // over this web view only

  // What brings the page back after its process crashed: the address committed last, or,
  // before anything was committed (or for a page given as text), what the host asked to load.
  // Reloading would not do: a view whose first load never committed has nothing to reload.
  struct PageToLoad {
    bool is_html = false;
    std::string text;     // the address, or the page's text
    HttpHeaders headers;  // sent with the address
  };
  std::optional<PageToLoad> page;
  void load_page_again();

  // Scripts given before the first commit, run by it in order; none once it has come.
  std::mutex pending_scripts_mutex;
  std::optional<std::vector<std::string>> pending_scripts{std::in_place};

  TaskTokens scheme_tasks;

  // Whether the answer holding `token` may still write to `task`.
  bool scheme_task_live(SchemeTaskId task, TaskTokens::Token token) const;

  void load_committed(std::string_view url) override;
  void load_finished(std::string_view url) override;
  void title_changed(std::string_view title) override;
  void web_process_terminated() override;
  void parent_geometry_changed() override;
  base::Status<Error> place(const Rect& bounds);
  void zoom_to_device_pixels(double css_pixel);
  void script_message(std::string_view frame_url, std::optional<std::string> body) override;
  void scheme_task_started(SchemeTaskId task, std::string_view scheme,
                           SchemeRequest request) override;
  void scheme_task_stopped(SchemeTaskId task) override;
  NavigationDecision navigation_action(const NavigationAction& action) override;
  ResponseDecision navigation_response(bool can_show_mime_type) override;
  bool media_capture_allowed() override;
  NewWindowDecision new_window(std::string_view url, const WindowRequestHints& hints) override;
  std::optional<std::filesystem::path> download_destination(
      std::string_view url, std::string_view suggested_name) override;
  void download_finished(std::string_view url, bool success) override;
  DragAnswer file_drag(const DragInput& drag) override;
  bool mouse_button(const MouseButtonEvent& event) override;
};

}  // namespace sylk
