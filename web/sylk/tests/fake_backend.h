// Test double of the web-view host's platform backend: records every call in order, plays the
// platform's part (page loads, script messages, scheme requests) on demand, and fails chosen
// operations. Thread-safe, so tests may read it while a run loop drives it on another thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sylk/backend.h"

namespace sylk::testing {

struct FakeCall {
  std::string op;  // the Backend method's name, e.g. "evaluate_script"
  ViewId view = 0;
  std::string arg;  // the call's argument as text ("" when it has none)
  friend bool operator==(const FakeCall&, const FakeCall&) = default;
};

class FakeBackend final : public Backend {
 public:
  std::vector<FakeCall> calls() const;
  // The arguments of every call of `op` for `view`, in order.
  std::vector<std::string> args(std::string_view op, ViewId view) const;
  bool has_view(ViewId view) const;
  const ViewOptions* options(ViewId view) const;

  // The next call of `op` fails with `error` (each arming fails one call).
  void fail_next(std::string op, Error error);

  // The platform's part.
  void commit(ViewId view, std::string_view url);
  void finish(ViewId view, std::string_view url);
  void post_message(ViewId view, std::string_view frame_url, std::string body);
  // Requests a URL of one of the view's schemes; gives the answer written so far (the
  // handlers of this system answer before they return), if any.
  std::optional<HttpResponse> request(ViewId view, std::string_view scheme, HttpRequest request);
  // Where the view routes a key press, and a key equivalent.
  KeyRoute key_route(ViewId view, const KeyPress& key);
  AcceleratorDecision accelerator_route(ViewId view, const KeyPress& key);
  // The same for a handler that may answer later: the slot receives the answer when it comes.
  std::shared_ptr<std::optional<HttpResponse>> request_deferred(ViewId view,
                                                                std::string_view scheme,
                                                                HttpRequest request);

  base::Status<Error> create_view(ViewId id, const ViewOptions& options,
                                  ViewEvents& events) override;
  base::Status<Error> register_scheme(ViewId id, std::string_view scheme) override;
  base::Status<Error> add_user_script(ViewId id, std::string_view source,
                                      bool main_frame_only) override;
  base::Status<Error> add_script_message_handler(ViewId id) override;
  void remove_script_message_handler(ViewId id) override;
  base::Status<Error> load_url(ViewId id, std::string_view url) override;
  base::Status<Error> load_html(ViewId id, std::string_view html) override;
  base::Status<Error> evaluate_script(ViewId id, std::string_view script) override;
  base::Status<Error> set_frame(ViewId id, const Rect& frame) override;
  base::Status<Error> set_hidden(ViewId id, bool hidden) override;
  base::Status<Error> focus_parent(ViewId id) override;
  void remove_view(ViewId id) override;

 private:
  base::Status<Error> record(std::string op, ViewId view, std::string arg);
  ViewEvents* events(ViewId view) const;

  mutable std::mutex mutex_;
  std::vector<FakeCall> calls_;
  std::map<ViewId, std::pair<ViewOptions, ViewEvents*>> views_;
  std::multimap<std::string, Error> failures_;
};

// "logical(1.5,2)" and "physical(3,4)" forms of a frame's parts, as recorded for set_frame.
std::string describe(const Rect& rect);

}  // namespace sylk::testing
