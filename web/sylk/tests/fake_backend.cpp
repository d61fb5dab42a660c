#include "fake_backend.h"

#include <fmt/format.h>

namespace sylk::testing {
namespace {

KeyEvent key_event_of(const KeyPress& key) {
  KeyEvent event{.key_code = key.key_code};
  if (key.shift) event.modifier_flags |= modifier_flag::kShift;
  if (key.control) event.modifier_flags |= modifier_flag::kControl;
  if (key.option) event.modifier_flags |= modifier_flag::kOption;
  if (key.command) event.modifier_flags |= modifier_flag::kCommand;
  return event;
}

}  // namespace

std::string describe(const Frame& frame) {
  return fmt::format("{},{} {}x{}", frame.x, frame.y, frame.width, frame.height);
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

size_t FakeBackend::count(std::string_view op, ViewId view) const { return args(op, view).size(); }

bool FakeBackend::has_view(ViewId view) const {
  std::lock_guard lock(mutex_);
  return views_.contains(view);
}

const ViewOptions* FakeBackend::options(ViewId view) const {
  std::lock_guard lock(mutex_);
  auto it = views_.find(view);
  return it == views_.end() ? nullptr : &it->second.options;
}

ViewEvents* FakeBackend::events(ViewId view) const {
  std::lock_guard lock(mutex_);
  auto it = views_.find(view);
  return it == views_.end() ? nullptr : it->second.events;
}

void FakeBackend::fail_next(std::string op, Error error) {
  std::lock_guard lock(mutex_);
  failures_.emplace(std::move(op), std::move(error));
}

void FakeBackend::on_call(std::function<void(const FakeCall&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void FakeBackend::set_parent_geometry(uint64_t parent, std::optional<ParentGeometry> geometry) {
  std::lock_guard lock(mutex_);
  geometries_[parent] = geometry;
}

void FakeBackend::set_current_url(ViewId view, std::string url) {
  std::lock_guard lock(mutex_);
  if (auto it = views_.find(view); it != views_.end()) it->second.url = std::move(url);
}

void FakeBackend::set_keyboard_focus(bool focused) {
  std::lock_guard lock(mutex_);
  focused_ = focused;
}

void FakeBackend::set_edit_commands_taken(bool taken) {
  std::lock_guard lock(mutex_);
  edit_commands_taken_ = taken;
}

void FakeBackend::set_downloads_folder(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(mutex_);
  downloads_folder_ = std::move(folder);
}

void FakeBackend::set_missing_cursors(std::set<std::string> names) {
  std::lock_guard lock(mutex_);
  missing_cursors_ = {names.begin(), names.end()};
}

void FakeBackend::set_pointer_position(std::optional<PhysicalPosition> position) {
  std::lock_guard lock(mutex_);
  pointer_ = position;
}

void FakeBackend::set_cookies(std::vector<Cookie> cookies) {
  std::lock_guard lock(mutex_);
  cookies_ = std::move(cookies);
}

void FakeBackend::set_cookie_answer_delay(std::optional<int> turns) {
  std::lock_guard lock(mutex_);
  cookie_delay_ = turns;
}

int FakeBackend::main_loop_turns() const {
  std::lock_guard lock(mutex_);
  return turns_;
}

void FakeBackend::commit(ViewId view, std::string_view url) {
  set_current_url(view, std::string(url));
  if (ViewEvents* e = events(view)) e->load_committed(url);
}

void FakeBackend::finish(ViewId view, std::string_view url) {
  if (ViewEvents* e = events(view)) e->load_finished(url);
}

void FakeBackend::post_message(ViewId view, std::string_view frame_url,
                               std::optional<std::string> body) {
  if (ViewEvents* e = events(view)) e->script_message(frame_url, std::move(body));
}

std::optional<HttpResponse> FakeBackend::request(ViewId view, std::string_view scheme,
                                                 HttpRequest request) {
  return *request_deferred(view, scheme, std::move(request));
}

std::shared_ptr<std::optional<HttpResponse>> FakeBackend::request_deferred(ViewId view,
                                                                           std::string_view scheme,
                                                                           HttpRequest request) {
  auto answer = std::make_shared<std::optional<HttpResponse>>();
  ViewEvents* e = events(view);
  if (!e) return answer;
  SchemeTaskId task;
  {
    std::lock_guard lock(mutex_);
    task = next_task_++;
    slots_[{view, task}] = answer;
  }
  SchemeRequest scheme_request{.method = std::move(request.method), .uri = std::move(request.uri)};
  for (const HttpHeader& header : request.headers) scheme_request.headers.push_back(header);
  scheme_request.body = std::move(request.body);
  e->scheme_task_started(task, scheme, std::move(scheme_request));
  return answer;
}

std::vector<std::pair<SchemeTaskId, SchemeResponse>> FakeBackend::scheme_answers(
    ViewId view) const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<SchemeTaskId, SchemeResponse>> out;
  for (const auto& [answered_view, task, response] : answers_) {
    if (answered_view == view) out.emplace_back(task, response);
  }
  return out;
}

KeyRoute FakeBackend::key_route(ViewId view, const KeyPress& key) {
  KeyEvent event = key_event_of(key);
  size_t forwarded = count("forward_key_to_parent", view);
  bool consumed = press_key(view, event);
  if (count("forward_key_to_parent", view) == forwarded) return KeyRoute::WebViewOnly;
  return consumed ? KeyRoute::HostOnly : KeyRoute::Both;
}

AcceleratorDecision FakeBackend::accelerator_route(ViewId view, const KeyPress& key) {
  KeyEvent event = key_event_of(key);
  {
    std::lock_guard lock(mutex_);
    event.serial = next_key_serial_++;
  }
  size_t as_key_down = count("deliver_key_down", view);
  size_t as_equivalent = count("deliver_key_equivalent", view) + count("run_edit_command", view);
  size_t forwarded = count("forward_key_to_parent", view);
  (void)offer_key_equivalent(view, event);
  bool down = count("deliver_key_down", view) > as_key_down;
  bool delivered = down || count("deliver_key_equivalent", view) + count("run_edit_command", view) >
                               as_equivalent;
  if (!delivered) return {KeyRoute::HostOnly, false};
  bool passed_on = count("forward_key_to_parent", view) > forwarded;
  return {passed_on ? KeyRoute::Both : KeyRoute::WebViewOnly, down};
}

base::Status<Error> FakeBackend::record(std::string op, ViewId view, std::string arg) {
  std::function<void(const FakeCall&)> hook;
  std::optional<Error> failure;
  FakeCall call{std::move(op), view, std::move(arg)};
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    hook = hook_;
    auto armed = failures_.find(call.op);
    if (armed != failures_.end()) {
      failure = std::move(armed->second);
      failures_.erase(armed);
    }
  }
  if (hook) hook(call);
  if (failure) return base::err(std::move(*failure));
  return base::ok_status<Error>();
}

std::optional<ParentGeometry> FakeBackend::parent_geometry(uint64_t parent_window) {
  std::lock_guard lock(mutex_);
  auto it = geometries_.find(parent_window);
  return it == geometries_.end() ? std::optional<ParentGeometry>(ParentGeometry{}) : it->second;
}

base::Status<Error> FakeBackend::create_view(ViewId id, const ViewOptions& options,
                                             ViewEvents& events) {
  BASE_TRY(record("create_view", id,
                  fmt::format("parent={} accept_first_mouse={}", options.parent_window,
                              options.accept_first_mouse)));
  std::lock_guard lock(mutex_);
  views_[id] = View{.options = options, .events = &events, .keys = std::make_shared<Keys>(*this, id)};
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

base::Status<Error> FakeBackend::load_url(ViewId id, std::string_view url,
                                          const HttpHeaders& headers) {
  std::string arg(url);
  for (const HttpHeader& header : headers)
    arg += fmt::format("\n{}: {}", header.name, header.value);
  return record("load_url", id, std::move(arg));
}

base::Status<Error> FakeBackend::load_html(ViewId id, std::string_view html) {
  return record("load_html", id, std::string(html));
}

void FakeBackend::reload(ViewId id) { (void)record("reload", id, ""); }

base::Status<Error> FakeBackend::evaluate_script(ViewId id, std::string_view script) {
  return record("evaluate_script", id, std::string(script));
}

void FakeBackend::finish_scheme_task(ViewId id, SchemeTaskId task, const SchemeResponse& response) {
  (void)record("finish_scheme_task", id, fmt::format("task={} status={}", task, response.status));
  std::lock_guard lock(mutex_);
  answers_.emplace_back(id, task, response);
  auto slot = slots_.find({id, task});
  if (slot == slots_.end()) return;
  HttpResponse answer{.status = response.status, .body = response.body};
  for (const HttpHeader& header : response.headers)
    answer.headers.append(header.name, header.value);
  *slot->second = std::move(answer);
  slots_.erase(slot);
}

base::Status<Error> FakeBackend::set_frame(ViewId id, const Frame& frame) {
  return record("set_frame", id, describe(frame));
}

base::Status<Error> FakeBackend::set_hidden(ViewId id, bool hidden) {
  return record("set_hidden", id, hidden ? "true" : "false");
}

void FakeBackend::focus_view(ViewId id) { (void)record("focus_view", id, ""); }

base::Status<Error> FakeBackend::focus_parent(ViewId id) { return record("focus_parent", id, ""); }

std::string FakeBackend::current_url(ViewId id) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(id);
  return it == views_.end() ? std::string() : it->second.url;
}

void FakeBackend::set_zoom(ViewId id, double factor) {
  (void)record("set_zoom", id, fmt::format("{}", factor));
}

void FakeBackend::print(ViewId id, const PrintMargins& margins) {
  (void)record(
      "print", id,
      fmt::format("{} {} {} {}", margins.top, margins.right, margins.bottom, margins.left));
}

void FakeBackend::set_inspector_visible(ViewId id, bool visible) {
  (void)record("set_inspector_visible", id, visible ? "true" : "false");
  std::lock_guard lock(mutex_);
  if (auto it = views_.find(id); it != views_.end()) it->second.inspector_visible = visible;
}

bool FakeBackend::is_inspector_visible(ViewId id) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(id);
  return it != views_.end() && it->second.inspector_visible;
}

void FakeBackend::clear_browsing_data(ViewId id) { (void)record("clear_browsing_data", id, ""); }

void FakeBackend::answer_cookies_later(std::function<void()> answer) {
  std::lock_guard lock(mutex_);
  if (cookie_delay_) cookie_answers_.emplace_back(turns_ + *cookie_delay_, std::move(answer));
}

void FakeBackend::get_all_cookies(ViewId id, std::function<void(std::vector<Cookie>)> done) {
  (void)record("get_all_cookies", id, "");
  answer_cookies_later([this, done = std::move(done)] {
    std::vector<Cookie> cookies;
    {
      std::lock_guard lock(mutex_);
      cookies = cookies_;
    }
    done(std::move(cookies));
  });
}

void FakeBackend::set_cookie(ViewId id, const Cookie& cookie, std::function<void()> done) {
  (void)record("set_cookie", id, cookie.name);
  answer_cookies_later([this, cookie, done = std::move(done)] {
    {
      std::lock_guard lock(mutex_);
      cookies_.push_back(cookie);
    }
    done();
  });
}

void FakeBackend::delete_cookie(ViewId id, const Cookie& cookie, std::function<void()> done) {
  (void)record("delete_cookie", id, cookie.name);
  answer_cookies_later([this, name = cookie.name, done = std::move(done)] {
    {
      std::lock_guard lock(mutex_);
      std::erase_if(cookies_, [&](const Cookie& c) { return c.name == name; });
    }
    done();
  });
}

void FakeBackend::pump_main_loop(std::chrono::milliseconds) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    ++turns_;
    for (auto it = cookie_answers_.begin(); it != cookie_answers_.end();) {
      if (it->first <= turns_) {
        due.push_back(std::move(it->second));
        it = cookie_answers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& answer : due) answer();
}

// The platform's side of a view's keys: what the carrier does is recorded as calls.
class FakeBackend::Keys final : public KeyCarrier::Platform {
 public:
  Keys(FakeBackend& backend, ViewId view) : backend_(backend), view_(view) {}
  bool has_keyboard_focus() override {
    std::lock_guard lock(backend_.mutex_);
    return backend_.focused_;
  }
  void forward_to_parent(const KeyEvent& event) override {
    (void)backend_.record("forward_key_to_parent", view_, std::to_string(event.key_code));
  }
  void deliver_key_down(const KeyEvent& event) override {
    (void)backend_.record("deliver_key_down", view_, std::to_string(event.key_code));
  }
  void deliver_key_equivalent(const KeyEvent& event) override {
    (void)backend_.record("deliver_key_equivalent", view_, std::to_string(event.key_code));
  }
  bool run_edit_command(EditCommand command) override {
    (void)backend_.record("run_edit_command", view_, std::to_string(static_cast<int>(command)));
    std::lock_guard lock(backend_.mutex_);
    return backend_.edit_commands_taken_;
  }

  KeyCarrier carrier{*this};

 private:
  FakeBackend& backend_;
  const ViewId view_;
};

KeyCarrier* FakeBackend::keys(ViewId view) {
  std::lock_guard lock(mutex_);
  auto it = views_.find(view);
  return it == views_.end() ? nullptr : &it->second.keys->carrier;
}

bool FakeBackend::press_key(ViewId view, const KeyEvent& event) {
  KeyCarrier* carrier = keys(view);
  return carrier != nullptr && carrier->key_at_view(event);
}

bool FakeBackend::offer_key_equivalent(ViewId view, const KeyEvent& event) {
  KeyCarrier* carrier = keys(view);
  return carrier != nullptr && carrier->key_equivalent(event);
}

void FakeBackend::set_key_routing(ViewId id, const KeyboardEventRouting& routing) {
  (void)record("set_key_routing", id, "");
  if (KeyCarrier* carrier = keys(id)) carrier->set_routing(routing);
}

void FakeBackend::leave_key_unhandled(ViewId view, const KeyEvent& event) {
  if (KeyCarrier* carrier = keys(view)) carrier->unhandled(event);
}

bool FakeBackend::set_cursor(ViewId id, std::string_view css_name) {
  (void)record("set_cursor", id, std::string(css_name));
  std::lock_guard lock(mutex_);
  return !missing_cursors_.contains(css_name);
}

void FakeBackend::hide_cursor(ViewId id) { (void)record("hide_cursor", id, ""); }

void FakeBackend::show_cursor(ViewId id) { (void)record("show_cursor", id, ""); }

std::optional<PhysicalPosition> FakeBackend::pointer_position() {
  std::lock_guard lock(mutex_);
  return pointer_;
}

void FakeBackend::open_in_browser(std::string_view url) {
  (void)record("open_in_browser", 0, std::string(url));
}

std::optional<std::filesystem::path> FakeBackend::downloads_folder() {
  std::lock_guard lock(mutex_);
  return downloads_folder_;
}

base::Result<std::string, std::string> FakeBackend::engine_version() {
  return std::string("2.40.5");
}

void FakeBackend::remove_view(ViewId id) {
  (void)record("remove_view", id, "");
  std::lock_guard lock(mutex_);
  views_.erase(id);
}

}  // namespace sylk::testing
