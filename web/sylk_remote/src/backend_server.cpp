#include "sylk_remote/backend_server.h"

#include "codec.h"
#include "zorv_log/log.h"

namespace sylk_remote {
namespace {

constexpr std::string_view kTarget = "sylk_remote::editor_host";

// A call's answer read where it is kept: a Reader only views its bytes, so they live as long as
// it does (the base before it holds them). It stays where it was made.
struct AnswerBytes {
  std::string payload;
};
class Answer : private AnswerBytes, public Reader {
 public:
  explicit Answer(std::string bytes) : AnswerBytes{std::move(bytes)}, Reader(payload) {}
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
};

std::optional<Answer> answer_of(std::optional<std::string> payload) {
  if (!payload) return std::nullopt;
  return std::optional<Answer>(std::in_place, std::move(*payload));
}

}  // namespace

// One view's events, sent to the plug-in: reports as posts, questions as calls that fall back
// to the cautious answer when the plug-in does not answer.
class BackendServer::ViewForwarder final : public sylk::ViewEvents {
 public:
  ViewForwarder(sylk::ViewId id, Endpoint& link, const ServerHooks& hooks)
      : id_(id), link_(link), hooks_(hooks) {}

  void load_committed(std::string_view url) override {
    post_text(Op::LoadCommitted, url);
    if (hooks_.page_moment) hooks_.page_moment("commit");
  }
  void load_finished(std::string_view url) override { post_text(Op::LoadFinished, url); }
  void title_changed(std::string_view title) override { post_text(Op::TitleChanged, title); }
  void web_process_terminated() override { link_.post(Op::WebProcessTerminated, head().take()); }
  // The backend here answers for the parent as it is; the plug-in's proxy tells its own views
  // when what it answers changes.
  void parent_geometry_changed() override {}

  void script_message(std::string_view frame_url, std::optional<std::string> body) override {
    Writer w = head();
    w.bytes(frame_url);
    write_optional(w, body, [](Writer& w, const std::string& s) { w.bytes(s); });
    link_.post(Op::ScriptMessage, w.take());
  }

  void scheme_task_started(sylk::SchemeTaskId task, std::string_view scheme,
                           sylk::SchemeRequest request) override {
    // The plug-in's handlers read a whole body anyway: the stream is read here, where it is.
    if (!request.body && request.body_stream) {
      std::vector<uint8_t> body;
      uint8_t chunk[16384];
      for (;;) {
        const ptrdiff_t n = request.body_stream->read(chunk, sizeof chunk);
        if (n <= 0) break;
        body.insert(body.end(), chunk, chunk + n);
      }
      request.body = std::move(body);
    }
    if (hooks_.page_moment) hooks_.page_moment("request");
    Writer w = head();
    w.u64(task).bytes(scheme).bytes(request.method).bytes(request.uri);
    write(w, request.headers);
    write_optional(w, request.body, [](Writer& w, const auto& b) { w.bytes(b); });
    link_.post(Op::SchemeTaskStarted, w.take());
  }
  void scheme_task_stopped(sylk::SchemeTaskId task) override {
    link_.post(Op::SchemeTaskStopped, head().u64(task).take());
  }

  sylk::NavigationDecision navigation_action(const sylk::NavigationAction& action) override {
    Writer w = head();
    write(w, action);
    auto r = answer_of(link_.call(Op::NavigationAction, w.take()));
    if (!r) return sylk::NavigationDecision::Cancel;
    const auto decision = r->enumeration(sylk::NavigationDecision::Download);
    return r->ok() ? decision : sylk::NavigationDecision::Cancel;
  }
  sylk::ResponseDecision navigation_response(bool can_show_mime_type) override {
    auto r = answer_of(link_.call(Op::NavigationResponse, head().boolean(can_show_mime_type).take()));
    if (!r) return sylk::ResponseDecision::Allow;
    const uint8_t decision = r->u8();
    return r->ok() && decision == static_cast<uint8_t>(sylk::ResponseDecision::Download)
               ? sylk::ResponseDecision::Download
               : sylk::ResponseDecision::Allow;
  }
  bool media_capture_allowed() override { return ask_bool(Op::MediaCaptureAllowed, head()); }
  sylk::NewWindowDecision new_window(std::string_view url,
                                     const sylk::WindowRequestHints& hints) override {
    Writer w = head();
    w.bytes(url);
    write(w, hints);
    auto r = answer_of(link_.call(Op::NewWindow, w.take()));
    if (!r) return sylk::NewWindowDecision::deny();
    return read_new_window_decision(*r);
  }

  std::optional<std::filesystem::path> download_destination(
      std::string_view url, std::string_view suggested_name) override {
    auto r = answer_of(
        link_.call(Op::DownloadDestination, head().bytes(url).bytes(suggested_name).take()));
    if (!r) return std::nullopt;
    auto path = read_optional<std::filesystem::path>(*r, read_path);
    return r->ok() ? path : std::nullopt;
  }
  void download_finished(std::string_view url, bool success) override {
    link_.post(Op::DownloadFinished, head().bytes(url).boolean(success).take());
  }


  sylk::DragAnswer file_drag(const sylk::DragInput& drag) override {
    Writer w = head();
    write(w, drag);
    auto r = answer_of(link_.call(Op::FileDrag, w.take()));
    if (!r) return sylk::DragAnswer::LeaveToEngine;
    const auto answer = r->enumeration(sylk::DragAnswer::LeaveToEngineOrCopy);
    return r->ok() ? answer : sylk::DragAnswer::LeaveToEngine;
  }
  bool mouse_button(const sylk::MouseButtonEvent& event) override {
    Writer w = head();
    write(w, event);
    return ask_bool(Op::MouseButton, std::move(w));
  }

 private:
  Writer head() const {
    Writer w;
    w.u32(id_);
    return w;
  }
  void post_text(Op op, std::string_view text) { link_.post(op, head().bytes(text).take()); }
  bool ask_bool(Op op, Writer w) {
    auto r = answer_of(link_.call(op, w.take()));
    if (!r) return false;
    const bool answer = r->boolean();
    return r->ok() && answer;
  }

  const sylk::ViewId id_;
  Endpoint& link_;
  const ServerHooks& hooks_;
};

BackendServer::BackendServer(sylk::Backend& backend, Endpoint& link, ServerHooks hooks)
    : backend_(backend), link_(link), hooks_(std::move(hooks)) {
  link_.set_handler([this](const Message& message, Writer* answer) { handle(message, answer); });
  Writer w;
  write(w, hooks_.facts ? hooks_.facts() : EditorHostFacts{});
  link_.post(Op::Hello, w.take());
}

BackendServer::~BackendServer() {
  link_.set_handler({});
  for (auto& [id, forwarder] : views_) backend_.remove_view(id);
}

void BackendServer::pointer_moved(sylk::PhysicalPosition position) {
  Writer w;
  link_.post(Op::PointerMoved, w.i32(position.x).i32(position.y).take());
}

void BackendServer::setup_failed(sylk::ViewId id, const base::Status<sylk::Error>& status) {
  if (status.ok()) return;
  ZLOG_WARN(kTarget, "view {}: {}", id, status.error().text());
  Writer w;
  link_.post(Op::ViewFailed, w.u32(id).bytes(status.error().text()).take());
}

void BackendServer::handle(const Message& message, Writer* answer) {
  Reader r(message.payload);
  Writer ignored;
  Writer& out = answer ? *answer : ignored;
  if (message.op == Op::Ping) {
    // Answered from this loop: an editor host whose loop hangs answers no more.
    link_.post(Op::Pong, message.payload);
    return;
  }
  if (message.op == Op::OpenInBrowser) {
    backend_.open_in_browser(r.text());
    return;
  }

  const sylk::ViewId id = r.u32();
  switch (message.op) {
    case Op::CreateView: {
      const sylk::ViewOptions options = read_view_options(r);
      if (!r.ok() || views_.contains(id)) {
        setup_failed(id, base::err(sylk::Error(sylk::Error::Kind::Io, "bad create_view request")));
        return;
      }
      auto forwarder = std::make_unique<ViewForwarder>(id, link_, hooks_);
      auto made = backend_.create_view(id, options, *forwarder);
      if (made.ok()) views_.emplace(id, std::move(forwarder));
      setup_failed(id, made);
      return;
    }
    case Op::RegisterScheme: setup_failed(id, backend_.register_scheme(id, r.text())); return;
    case Op::AddUserScript: {
      const std::string source = r.text();
      setup_failed(id, backend_.add_user_script(id, source, r.boolean()));
      return;
    }
    case Op::AddScriptMessageHandler: setup_failed(id, backend_.add_script_message_handler(id)); return;
    case Op::RemoveScriptMessageHandler: backend_.remove_script_message_handler(id); return;
    case Op::LoadUrl: {
      const std::string url = r.text();
      setup_failed(id, backend_.load_url(id, url, read_http_headers(r)));
      return;
    }
    case Op::LoadHtml: setup_failed(id, backend_.load_html(id, r.text())); return;
    case Op::Reload: backend_.reload(id); return;
    case Op::EvaluateScript: {
      auto done = backend_.evaluate_script(id, r.text());
      if (!done.ok()) ZLOG_WARN(kTarget, "script of view {} not run: {}", id, done.error().text());
      return;
    }
    case Op::SchemeTaskBody: {
      const sylk::SchemeTaskId task = r.u64();
      std::vector<uint8_t> piece = r.byte_vector();
      std::vector<uint8_t>& body = bodies_[{id, task}];
      body.insert(body.end(), piece.begin(), piece.end());
      return;
    }
    case Op::FinishSchemeTask: {
      const sylk::SchemeTaskId task = r.u64();
      sylk::SchemeResponse response = read_scheme_response(r);
      if (auto begun = bodies_.extract({id, task})) {
        std::vector<uint8_t>& body = begun.mapped();
        body.insert(body.end(), response.body.begin(), response.body.end());
        response.body = std::move(body);
      }
      backend_.finish_scheme_task(id, task, response);
      return;
    }
    case Op::SetFrame: {
      auto done = backend_.set_frame(id, read_frame(r));
      if (!done.ok()) ZLOG_WARN(kTarget, "frame of view {} not set: {}", id, done.error().text());
      return;
    }
    case Op::SetHidden: {
      auto done = backend_.set_hidden(id, r.boolean());
      if (!done.ok()) ZLOG_WARN(kTarget, "view {} not shown/hidden: {}", id, done.error().text());
      return;
    }
    case Op::FocusView: backend_.focus_view(id); return;
    case Op::SetKeyRouting: {
      const sylk::KeyboardEventRouting routing = read_key_routing(r);
      if (r.ok()) backend_.set_key_routing(id, routing);
      return;
    }
    case Op::FocusParent: {
      auto done = backend_.focus_parent(id);
      if (!done.ok()) ZLOG_WARN(kTarget, "parent of view {} not focused: {}", id, done.error().text());
      return;
    }
    case Op::SetZoom: backend_.set_zoom(id, r.f64()); return;
    case Op::Print: backend_.print(id, read_print_margins(r)); return;
    case Op::SetInspectorVisible: backend_.set_inspector_visible(id, r.boolean()); return;
    case Op::ClearBrowsingData: backend_.clear_browsing_data(id); return;
    case Op::GetAllCookies: {
      const uint64_t request = r.u64();
      backend_.get_all_cookies(id, [link = &link_, request](std::vector<sylk::Cookie> cookies) {
        Writer w;
        w.u64(request).u32(static_cast<uint32_t>(cookies.size()));
        for (const sylk::Cookie& cookie : cookies) write(w, cookie);
        link->post(Op::CookiesListed, w.take());
      });
      return;
    }
    case Op::SetCookie:
    case Op::DeleteCookie: {
      const uint64_t request = r.u64();
      const sylk::Cookie cookie = read_cookie(r);
      auto done = [link = &link_, request] {
        Writer w;
        link->post(Op::CookieDone, w.u64(request).take());
      };
      if (message.op == Op::SetCookie) {
        backend_.set_cookie(id, cookie, done);
      } else {
        backend_.delete_cookie(id, cookie, done);
      }
      return;
    }
    case Op::SetCursor: {
      const std::string name = r.text();
      if (!backend_.set_cursor(id, name)) {
        ZLOG_DEBUG(kTarget, "view {}: the cursor theme has no cursor \"{}\"", id, name);
      }
      return;
    }
    case Op::HideCursor: backend_.hide_cursor(id); return;
    case Op::ShowCursor: backend_.show_cursor(id); return;
    case Op::ViewCursor:
      write_optional(out, hooks_.view_cursor ? hooks_.view_cursor(id) : std::nullopt,
                     [](Writer& w, const std::string& s) { w.bytes(s); });
      return;
    case Op::RemoveView: {
      auto it = views_.find(id);
      if (it == views_.end()) return;
      backend_.remove_view(id);  // it may still report while it goes
      views_.erase(it);
      std::erase_if(bodies_, [id](const auto& entry) { return entry.first.first == id; });
      if (views_.empty() && hooks_.last_view_removed) hooks_.last_view_removed();
      return;
    }
    default:
      ZLOG_WARN(kTarget, "unknown op {} from the plug-in", static_cast<int>(message.op));
      return;
  }
}

}  // namespace sylk_remote
