// The web-view host's one platform seam: what the host needs of a platform's web engine to
// make a web view inside a parent window, feed it scripts and schemes, and drive it. The host
// (WebViewBuilder, WebView) decides everything above this line; a backend only carries out
// the platform calls and reports the platform's events. Every call and every event happens on
// the main (GUI) thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sylk/error.h"
#include "sylk/http.h"
#include "sylk/keyboard_routing.h"
#include "sylk/rect.h"

namespace sylk {

// The host's number for one web view; the same number is never used twice in a process.
using ViewId = uint32_t;

// What a backend reports about one view, from create_view until remove_view.
class ViewEvents {
 public:
  virtual ~ViewEvents() = default;
  // A navigation committed (the new document exists) or finished loading.
  virtual void load_committed(std::string_view url) = 0;
  virtual void load_finished(std::string_view url) = 0;
  // A text the page posted through the "ipc" script-message handler, and the address of
  // the frame that posted it.
  virtual void script_message(std::string_view frame_url, std::string body) = 0;
  // A request of one of the view's custom schemes. `answer` writes a response to the page;
  // the host calls it at most once, possibly later and on another turn of the main loop.
  virtual void scheme_request(std::string_view scheme, HttpRequest request,
                              std::function<void(HttpResponse)> answer) = 0;
  // Where a key press or release goes, and where a key equivalent (shortcut) goes, by the
  // view's key-routing tables.
  virtual KeyRoute key_route(const KeyPress& key) = 0;
  virtual AcceleratorDecision accelerator_route(const KeyPress& key) = 0;
};

struct ViewOptions {
  uint64_t parent_window = 0;  // an X11 window id
  bool accept_first_mouse = false;
  std::optional<std::filesystem::path> data_directory;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Makes view `id` inside the parent window; `events` stays valid until remove_view(id).
  virtual base::Status<Error> create_view(ViewId id, const ViewOptions& options,
                                          ViewEvents& events) = 0;
  virtual base::Status<Error> register_scheme(ViewId id, std::string_view scheme) = 0;
  // Runs at document start in every document the view loads (main frame only, or all frames).
  virtual base::Status<Error> add_user_script(ViewId id, std::string_view source,
                                              bool main_frame_only) = 0;
  // Adds or removes the script-message handler named "ipc".
  virtual base::Status<Error> add_script_message_handler(ViewId id) = 0;
  virtual void remove_script_message_handler(ViewId id) = 0;
  virtual base::Status<Error> load_url(ViewId id, std::string_view url) = 0;
  virtual base::Status<Error> load_html(ViewId id, std::string_view html) = 0;
  // Runs a script in the page without waiting for its result.
  virtual base::Status<Error> evaluate_script(ViewId id, std::string_view script) = 0;
  virtual base::Status<Error> set_frame(ViewId id, const Rect& frame) = 0;
  virtual base::Status<Error> set_hidden(ViewId id, bool hidden) = 0;
  // Gives the keyboard focus back to the parent window.
  virtual base::Status<Error> focus_parent(ViewId id) = 0;
  // Destroys the view; no event of it is reported afterwards.
  virtual void remove_view(ViewId id) = 0;
};

}  // namespace sylk
