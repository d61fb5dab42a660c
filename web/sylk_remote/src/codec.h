// How the web-view host's records travel in a payload: one write and one read per record, in
// the same field order. Any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "sylk/backend.h"
#include "sylk_remote/facts.h"
#include "sylk_remote/wire.h"

namespace sylk_remote {

template <class T, class WriteValue>
void write_optional(Writer& w, const std::optional<T>& value, WriteValue write_value) {
  w.boolean(value.has_value());
  if (value) write_value(w, *value);
}
template <class T, class ReadValue>
std::optional<T> read_optional(Reader& r, ReadValue read_value) {
  if (!r.boolean()) return std::nullopt;
  return read_value(r);
}

void write(Writer& w, const sylk::Error& error);
sylk::Error read_error(Reader& r);
// A status: ok, or the error.
void write(Writer& w, const base::Status<sylk::Error>& status);
base::Status<sylk::Error> read_status(Reader& r);

void write(Writer& w, const sylk::Frame& frame);
sylk::Frame read_frame(Reader& r);
void write(Writer& w, const sylk::ViewOptions& options);
sylk::ViewOptions read_view_options(Reader& r);
void write(Writer& w, const sylk::HttpHeaders& headers);
sylk::HttpHeaders read_http_headers(Reader& r);
void write(Writer& w, const std::vector<sylk::HttpHeader>& headers);
std::vector<sylk::HttpHeader> read_header_list(Reader& r);
void write(Writer& w, const sylk::SchemeResponse& response);
// The response with `body` in place of its own.
void write(Writer& w, const sylk::SchemeResponse& response, std::string_view body);
sylk::SchemeResponse read_scheme_response(Reader& r);
void write(Writer& w, const sylk::KeyEvent& event);
sylk::KeyEvent read_key_event(Reader& r);
void write(Writer& w, const sylk::KeyboardEventRouting& routing);
sylk::KeyboardEventRouting read_key_routing(Reader& r);
void write(Writer& w, const EditorHostFacts& facts);
EditorHostFacts read_facts(Reader& r);
void write(Writer& w, const sylk::NavigationAction& action);
sylk::NavigationAction read_navigation_action(Reader& r);
// The hints without the opener, which the plug-in knows itself.
void write(Writer& w, const sylk::WindowRequestHints& hints);
sylk::WindowRequestHints read_window_request_hints(Reader& r);
void write(Writer& w, const sylk::NewWindowDecision& decision);
// A kind this side does not know reads as Deny.
sylk::NewWindowDecision read_new_window_decision(Reader& r);
void write(Writer& w, const sylk::DragInput& drag);
sylk::DragInput read_drag_input(Reader& r);
void write(Writer& w, const sylk::MouseButtonEvent& event);
sylk::MouseButtonEvent read_mouse_button_event(Reader& r);
void write(Writer& w, const sylk::Cookie& cookie);
sylk::Cookie read_cookie(Reader& r);
void write(Writer& w, const sylk::PrintMargins& margins);
sylk::PrintMargins read_print_margins(Reader& r);
void write(Writer& w, const std::filesystem::path& path);
std::filesystem::path read_path(Reader& r);

}  // namespace sylk_remote
