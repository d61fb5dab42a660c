// The view records: what each view was made with and what was done to it since (its setup
// steps, frame, visibility, zoom, key routing, inspector, the address it committed last), the
// calls that keep them, and making every view again on a new editor host after the last one
// died. The class and ViewRecord are in proxy.h; the link is in proxy_link.cpp, the crash
// window that may close the editor instead in crash_window.cpp, the backend's other calls in
// proxy_backend.cpp.
#include <vector>

#include "proxy.h"
#include "zorv_log/log.h"

namespace sylk_remote::proxy {

base::Status<sylk::Error> ProxyBackend::create_view(sylk::ViewId id,
                                                    const sylk::ViewOptions& options,
                                                    sylk::ViewEvents& events) {
  if (auto started = ensure_link(); !started.ok()) {
    // Told from the run loop, not from inside the caller's creation of the view.
    lost_later_ = "no editor host: " + started.error();
    signal();
    return base::err(sylk::Error(sylk::Error::Kind::Io, started.error()));
  }
  ViewRecord& record = views_[id];
  record.events = &events;
  record.options = options;
  post_view(id, options);
  return base::ok_status<sylk::Error>();
}

base::Status<sylk::Error> ProxyBackend::register_scheme(sylk::ViewId id, std::string_view scheme) {
  Writer w;
  return set_up(id, Op::RegisterScheme, w.bytes(scheme).take());
}
base::Status<sylk::Error> ProxyBackend::add_user_script(sylk::ViewId id, std::string_view source,
                                                        bool main_frame_only) {
  Writer w;
  return set_up(id, Op::AddUserScript, w.bytes(source).boolean(main_frame_only).take());
}
base::Status<sylk::Error> ProxyBackend::add_script_message_handler(sylk::ViewId id) {
  return set_up(id, Op::AddScriptMessageHandler, {});
}
void ProxyBackend::remove_script_message_handler(sylk::ViewId id) {
  with_view(id, [](ViewRecord& v) { v.setup.emplace_back(Op::RemoveScriptMessageHandler, ""); });
  tell(Op::RemoveScriptMessageHandler, head(id));
}
base::Status<sylk::Error> ProxyBackend::load_url(sylk::ViewId id, std::string_view url,
                                                 const sylk::HttpHeaders& headers) {
  Writer w = head(id);
  w.bytes(url);
  write(w, headers);
  return tell_load(id, Op::LoadUrl, std::move(w));
}
base::Status<sylk::Error> ProxyBackend::load_html(sylk::ViewId id, std::string_view html) {
  return tell_load(id, Op::LoadHtml, head(id).bytes(html));
}
void ProxyBackend::reload(sylk::ViewId id) { (void)tell_load(id, Op::Reload, head(id)); }

base::Status<sylk::Error> ProxyBackend::set_frame(sylk::ViewId id, const sylk::Frame& frame) {
  with_view(id, [&](ViewRecord& v) { v.options.frame = frame; });
  Writer w = head(id);
  write(w, frame);
  if (!link_) return closed_or_gone();
  (void)link_->post(Op::SetFrame, w.take(), id);
  return base::ok_status<sylk::Error>();
}
base::Status<sylk::Error> ProxyBackend::set_hidden(sylk::ViewId id, bool hidden) {
  with_view(id, [&](ViewRecord& v) { v.options.visible = !hidden; });
  return tell_status(Op::SetHidden, head(id).boolean(hidden));
}
void ProxyBackend::set_key_routing(sylk::ViewId id, const sylk::KeyboardEventRouting& routing) {
  with_view(id, [&](ViewRecord& v) { v.key_routing = routing; });
  Writer w = head(id);
  write(w, routing);
  tell(Op::SetKeyRouting, std::move(w));
}
std::string ProxyBackend::current_url(sylk::ViewId id) {
  auto it = views_.find(id);
  return it != views_.end() ? it->second.address : std::string();
}
void ProxyBackend::set_zoom(sylk::ViewId id, double factor) {
  with_view(id, [&](ViewRecord& v) { v.zoom = factor; });
  if (link_) (void)link_->post(Op::SetZoom, head(id).f64(factor).take(), id);
}
void ProxyBackend::set_inspector_visible(sylk::ViewId id, bool visible) {
  with_view(id, [&](ViewRecord& v) { v.inspector_visible = visible; });
  tell(Op::SetInspectorVisible, head(id).boolean(visible));
}
bool ProxyBackend::is_inspector_visible(sylk::ViewId id) {
  auto it = views_.find(id);
  return it != views_.end() && it->second.inspector_visible;
}

void ProxyBackend::remove_view(sylk::ViewId id) {
  if (views_.erase(id) == 0) return;
  tell(Op::RemoveView, head(id));
  // The editor host ends by itself after its last view; the link is closed here as well, so
  // that it also ends when it missed that message.
  if (views_.empty()) end_link();
}

base::Status<sylk::Error> ProxyBackend::set_up(sylk::ViewId id, Op op, std::string payload) {
  auto done = tell_status(op, with_payload(id, payload));
  if (done.ok()) with_view(id, [&](ViewRecord& v) { v.setup.emplace_back(op, std::move(payload)); });
  return done;
}
Writer ProxyBackend::with_payload(sylk::ViewId id, std::string_view payload) {
  Writer w = head(id);
  w.raw(payload);
  return w;
}

void ProxyBackend::post_view(sylk::ViewId id, const sylk::ViewOptions& options) {
  Writer w = head(id);
  write(w, options);
  tell(Op::CreateView, std::move(w));
}

void ProxyBackend::editor_host_died() {
  end_link();
  if (views_.empty()) return;
  ZLOG_WARN(kTarget, "the editor host ended with {} view(s) open", views_.size());
  if (crashes_.closes(now())) {
    lose(too_many_crashes());
    return;
  }
  if (auto started = ensure_link(); !started.ok()) {
    lose("the editor host could not be started again: " + started.error());
    return;
  }
  for (auto& [id, view] : views_) rebuild(id, view);
  std::vector<sylk::ViewId> ids;
  for (const auto& [id, view] : views_) ids.push_back(id);
  for (sylk::ViewId id : ids) {
    if (auto it = views_.find(id); it != views_.end()) it->second.events->web_process_terminated();
  }
}

void ProxyBackend::rebuild(sylk::ViewId id, const ViewRecord& view) {
  post_view(id, view.options);
  for (const auto& [op, payload] : view.setup) tell(op, with_payload(id, payload));
  if (view.zoom) tell(Op::SetZoom, head(id).f64(*view.zoom));
  if (view.key_routing) {
    Writer w = head(id);
    write(w, *view.key_routing);
    tell(Op::SetKeyRouting, std::move(w));
  }
  // The page is not loaded here: the view loads it again when it hears of the crash, at the
  // address committed last or, when none had committed, the one it had asked for.
}

}  // namespace sylk_remote::proxy
