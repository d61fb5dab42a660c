#include "fake_backend.h"

#include <fmt/format.h>

#include <variant>

namespace sylk::testing {

std::string describe(const Rect& rect) {
  std::string position = std::visit(
      [](const auto& p) {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, LogicalPosition>) {
          return fmt::format("logical({},{})", p.x, p.y);
        } else {
          return fmt::format("physical({},{})", p.x, p.y);
        }
      },
      rect.position);
  std::string size = std::visit(
      [](const auto& s) {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, LogicalSize>) {
          return fmt::format("logical({}x{})", s.width, s.height);
        } else {
          return fmt::format("physical({}x{})", s.width, s.height);
        }
      },
      rect.size);
  return position + " " + size;
}

std::vector<FakeCall> FakeBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeBackend::args(std::string_view op, ViewId view) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const FakeCall& call : calls_) {
    if (call.op == op && call.view == view) out.push_back(call.arg);
  }
  return out;
}

bool FakeBackend::has_view(ViewId view) const {
  std::lock_guard lock(mutex_);
  return views_.contains(view);
}

const ViewOptions* FakeBackend::options(ViewId view) const {
  std::lock_guard lock(mutex_);
  auto it = views_.find(view);
  return it == views_.end() ? nullptr : &it->second.first;
}

void FakeBackend::fail_next(std::string op, Error error) {
  std::lock_guard lock(mutex_);
  failures_.emplace(std::move(op), std::move(error));
}

ViewEvents* FakeBackend::events(ViewId view) const {
  std::lock_guard lock(mutex_);
  auto it = views_.find(view);
  return it == views_.end() ? nullptr : it->second.second;
}

void FakeBackend::commit(ViewId view, std::string_view url) {
  if (ViewEvents* e = events(view)) e->load_committed(url);
}

void FakeBackend::finish(ViewId view, std::string_view url) {
  if (ViewEvents* e = events(view)) e->load_finished(url);
}

void FakeBackend::post_message(ViewId view, std::string_view frame_url, std::string body) {
  if (ViewEvents* e = events(view)) e->script_message(frame_url, std::move(body));
}

std::optional<HttpResponse> FakeBackend::request(ViewId view, std::string_view scheme,
                                                 HttpRequest request) {
  return *request_deferred(view, scheme, std::move(request));
}

KeyRoute FakeBackend::key_route(ViewId view, const KeyPress& key) {
  ViewEvents* e = events(view);
  return e ? e->key_route(key) : KeyRoute::WebViewOnly;
}

AcceleratorDecision FakeBackend::accelerator_route(ViewId view, const KeyPress& key) {
  ViewEvents* e = events(view);
  return e ? e->accelerator_route(key) : AcceleratorDecision{};
}

std::shared_ptr<std::optional<HttpResponse>> FakeBackend::request_deferred(ViewId view,
                                                                           std::string_view scheme,
                                                                           HttpRequest request) {
  auto answer = std::make_shared<std::optional<HttpResponse>>();
  if (ViewEvents* e = events(view)) {
    e->scheme_request(scheme, std::move(request),
                      [answer](HttpResponse response) { *answer = std::move(response); });
  }
  return answer;
}

base::Status<Error> FakeBackend::record(std::string op, ViewId view, std::string arg) {
  std::lock_guard lock(mutex_);
  calls_.push_back({op, view, std::move(arg)});
  auto failure = failures_.find(op);
  if (failure == failures_.end()) return base::ok_status<Error>();
  Error error = std::move(failure->second);
  failures_.erase(failure);
  return base::err(std::move(error));
}

base::Status<Error> FakeBackend::create_view(ViewId id, const ViewOptions& options,
                                             ViewEvents& events) {
  BASE_TRY(record("create_view", id,
                  fmt::format("parent={} accept_first_mouse={}", options.parent_window,
                              options.accept_first_mouse)));
  std::lock_guard lock(mutex_);
  views_[id] = {options, &events};
  return base::ok_status<Error>();
}

base::Status<Error> FakeBackend::register_scheme(ViewId id, std::string_view scheme) {
  return record("register_scheme", id, std::string(scheme));
}

base::Status<Error> FakeBackend::add_user_script(ViewId id, std::string_view source,
                                                 bool main_frame_only) {
  return record(main_frame_only ? "add_user_script main_frame" : "add_user_script all_frames", id,
                std::string(source));
}

base::Status<Error> FakeBackend::add_script_message_handler(ViewId id) {
  return record("add_script_message_handler", id, "");
}

void FakeBackend::remove_script_message_handler(ViewId id) {
  (void)record("remove_script_message_handler", id, "");
}

base::Status<Error> FakeBackend::load_url(ViewId id, std::string_view url) {
  return record("load_url", id, std::string(url));
}

base::Status<Error> FakeBackend::load_html(ViewId id, std::string_view html) {
  return record("load_html", id, std::string(html));
}

base::Status<Error> FakeBackend::evaluate_script(ViewId id, std::string_view script) {
  return record("evaluate_script", id, std::string(script));
}

base::Status<Error> FakeBackend::set_frame(ViewId id, const Rect& frame) {
  return record("set_frame", id, describe(frame));
}

base::Status<Error> FakeBackend::set_hidden(ViewId id, bool hidden) {
  return record("set_hidden", id, hidden ? "true" : "false");
}

base::Status<Error> FakeBackend::focus_parent(ViewId id) { return record("focus_parent", id, ""); }

void FakeBackend::remove_view(ViewId id) {
  (void)record("remove_view", id, "");
  std::lock_guard lock(mutex_);
  views_.erase(id);
}

}  // namespace sylk::testing
