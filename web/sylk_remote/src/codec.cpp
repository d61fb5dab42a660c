/*
 * Flattens the web view host's records into a Writer and rebuilds them from a Reader. Larger
 * records are composed from smaller ones: view options contain a frame and a path, and a scheme
 * response contains a header list. No field name or version is written, so a value's place in the
 * sequence is its sole identity, and a change to one function needs the same change in its
 * counterpart. Optional values go through write_optional and read_optional, which put a presence
 * flag first; lists put a 32-bit count first. The functions keep no state of their own; position
 * and failure live in the Reader.
 */
#include "codec.h"

#include <chrono>

namespace sylk_remote {
namespace {

// Upper bound that read_error hands to r.enumeration. A kind added to the enum after this one
// needs the constant moved along with it.
constexpr auto kLastErrorKind = sylk::Error::Kind::DataStoreOpen;

}  // namespace

void write(Writer& w, const sylk::Error& error) {
  w.u8(static_cast<uint8_t>(error.kind())).bytes(error.detail());
}

sylk::Error read_error(Reader& r) {
  // Read in its own statement: C++ leaves the evaluation order of constructor arguments in
  // parentheses open, and the kind has to leave the payload before the text.
  const auto kind = r.enumeration(kLastErrorKind);
  return sylk::Error(kind, r.text());
}

// An ok status is the flag alone; the error follows only after a false flag, which is why
// read_status returns before calling read_error when it reads true.
void write(Writer& w, const base::Status<sylk::Error>& status) {
  w.boolean(status.ok());
  if (!status.ok()) write(w, status.error());
}

base::Status<sylk::Error> read_status(Reader& r) {
  if (r.boolean()) return base::ok_status<sylk::Error>();
  return base::err(read_error(r));
}

// The position is signed, so a frame may start at negative coordinates such as x = -200; the size
// is unsigned.
void write(Writer& w, const sylk::Frame& frame) {
  w.i32(frame.x).i32(frame.y).u32(frame.width).u32(frame.height);
}

sylk::Frame read_frame(Reader& r) {
  sylk::Frame frame;
  frame.x = r.i32();
  frame.y = r.i32();
  frame.width = r.u32();
  frame.height = r.u32();
  return frame;
}

// On Linux native() is a std::string, so the path's bytes travel as they are, without any change
// of encoding.
void write(Writer& w, const std::filesystem::path& path) { w.bytes(path.native()); }
std::filesystem::path read_path(Reader& r) { return std::filesystem::path(r.text()); }

void write(Writer& w, const sylk::ViewOptions& o) {
  w.u64(o.parent_window);
  w.u64(o.host_window);
  write(w, o.frame);
  w.boolean(o.visible).boolean(o.accept_first_mouse);
  write_optional(w, o.data_directory, [](Writer& w, const auto& p) { write(w, p); });
  w.boolean(o.non_persistent);
  write_optional(w, o.user_agent, [](Writer& w, const auto& s) { w.bytes(s); });
  // The channels go out without a count, so both sides rely on there being exactly four; the
  // reader's std::array<uint8_t, 4> fixes that number.
  write_optional(w, o.background_color, [](Writer& w, const auto& c) {
    for (uint8_t channel : c) w.u8(channel);
  });
  w.boolean(o.devtools).boolean(o.back_forward_gestures).boolean(o.autoplay);
  w.boolean(o.scripts_disabled).boolean(o.new_window_handler);
}

// One statement per field keeps the reads in the order of the writes. Two neighbouring booleans
// swapped here would still decode without an error and silently exchange their settings.
sylk::ViewOptions read_view_options(Reader& r) {
  sylk::ViewOptions o;
  o.parent_window = r.u64();
  o.host_window = r.u64();
  o.frame = read_frame(r);
  o.visible = r.boolean();
  o.accept_first_mouse = r.boolean();
  o.data_directory = read_optional<std::filesystem::path>(r, read_path);
  o.non_persistent = r.boolean();
  o.user_agent = read_optional<std::string>(r, [](Reader& r) { return r.text(); });
  o.background_color = read_optional<std::array<uint8_t, 4>>(r, [](Reader& r) {
    std::array<uint8_t, 4> c{};
    for (uint8_t& channel : c) channel = r.u8();
    return c;
  });
  o.devtools = r.boolean();
  o.back_forward_gestures = r.boolean();
  o.autoplay = r.boolean();
  o.scripts_disabled = r.boolean();
  o.new_window_handler = r.boolean();
  return o;
}

void write(Writer& w, const sylk::HttpHeaders& headers) {
  w.u32(static_cast<uint32_t>(headers.size()));
  for (const sylk::HttpHeader& h : headers) w.bytes(h.name).bytes(h.value);
}

sylk::HttpHeaders read_http_headers(Reader& r) {
  sylk::HttpHeaders headers;
  // The count comes from the payload, so r.ok() is tested before each header: once the reader has
  // failed, the loop ends instead of running through a count that may be as high as 4294967295.
  // The result can then hold fewer headers than announced.
  for (uint32_t n = r.u32(); n > 0 && r.ok(); --n) {
    // The name needs its own statement because the arguments of append may be evaluated in either
    // order; with both reads inside the call, name and value could change places.
    std::string name = r.text();
    headers.append(std::move(name), r.text());
  }
  return headers;
}

void write(Writer& w, const std::vector<sylk::HttpHeader>& headers) {
  w.u32(static_cast<uint32_t>(headers.size()));
  for (const sylk::HttpHeader& h : headers) w.bytes(h.name).bytes(h.value);
}

// Same layout as HttpHeaders, a count and then name and value pairs, but collected in a plain
// vector, which keeps the order and any repeated names.
std::vector<sylk::HttpHeader> read_header_list(Reader& r) {
  std::vector<sylk::HttpHeader> headers;
  for (uint32_t n = r.u32(); n > 0 && r.ok(); --n) {
    std::string name = r.text();
    headers.push_back({std::move(name), r.text()});
  }
  return headers;
}

void write(Writer& w, const sylk::SchemeResponse& response) {
  // Views the body's bytes as characters without copying them and leaves the layout to the
  // overload below, so both forms are decoded by read_scheme_response.
  write(w, response, {reinterpret_cast<const char*>(response.body.data()), response.body.size()});
}

// response.body is not looked at here; status and headers come from the response, the bytes from
// `body`.
void write(Writer& w, const sylk::SchemeResponse& response, std::string_view body) {
  w.u16(response.status);
  write(w, response.headers);
  w.bytes(body);
}

sylk::SchemeResponse read_scheme_response(Reader& r) {
  sylk::SchemeResponse response;
  response.status = r.u16();
  response.headers = read_header_list(r);
  response.body = r.byte_vector();
  return response;
}

void write(Writer& w, const sylk::KeyEvent& event) {
  w.u8(static_cast<uint8_t>(event.kind)).u16(event.key_code).u32(event.modifier_flags);
  w.bytes(event.characters_ignoring_modifiers).u64(event.serial).boolean(event.modifier_key);
}

sylk::KeyEvent read_key_event(Reader& r) {
  sylk::KeyEvent event;
  // The argument is the highest enumerator this side accepts, not a default value; the other
  // r.enumeration calls follow the same pattern.
  event.kind = r.enumeration(sylk::KeyEventKind::Up);
  event.key_code = r.u16();
  event.modifier_flags = r.u32();
  event.characters_ignoring_modifiers = r.text();
  event.serial = r.u64();
  event.modifier_key = r.boolean();
  return event;
}

namespace {

// Rules have no count or marker of their own; the routing's write puts the count before each list,
// and read_rules takes it from there.
void write(Writer& w, const sylk::KeyRoutingRule& rule) {
  w.u16(rule.key_code).boolean(rule.shift).boolean(rule.control).boolean(rule.option);
  w.boolean(rule.command).boolean(rule.any_modifiers).u8(static_cast<uint8_t>(rule.route));
  w.boolean(rule.as_key_down);
}

std::vector<sylk::KeyRoutingRule> read_rules(Reader& r) {
  std::vector<sylk::KeyRoutingRule> rules;
  for (uint32_t n = r.u32(); n > 0 && r.ok(); --n) {
    sylk::KeyRoutingRule rule;
    rule.key_code = r.u16();
    rule.shift = r.boolean();
    rule.control = r.boolean();
    rule.option = r.boolean();
    rule.command = r.boolean();
    rule.any_modifiers = r.boolean();
    rule.route = r.enumeration(sylk::KeyRoute::Both);
    rule.as_key_down = r.boolean();
    rules.push_back(rule);
  }
  return rules;
}

}  // namespace

void write(Writer& w, const sylk::KeyboardEventRouting& routing) {
  // Key rules go first, then accelerator rules, each list with its own count. Two key rules and no
  // accelerator rules give 2, the two rules, then 0; read_key_routing calls read_rules twice in
  // that order.
  for (const auto* rules : {&routing.key_rules, &routing.accelerator_rules}) {
    w.u32(static_cast<uint32_t>(rules->size()));
    for (const sylk::KeyRoutingRule& rule : *rules) write(w, rule);
  }
  w.u8(static_cast<uint8_t>(routing.default_accelerator_route));
  w.boolean(routing.default_accelerator_as_key_down);
  w.u8(static_cast<uint8_t>(routing.default_key_route));
}

sylk::KeyboardEventRouting read_key_routing(Reader& r) {
  sylk::KeyboardEventRouting routing;
  routing.key_rules = read_rules(r);
  routing.accelerator_rules = read_rules(r);
  routing.default_accelerator_route = r.enumeration(sylk::KeyRoute::Both);
  routing.default_accelerator_as_key_down = r.boolean();
  routing.default_key_route = r.enumeration(sylk::KeyRoute::Both);
  return routing;
}

void write(Writer& w, const EditorHostFacts& facts) {
  w.bytes(facts.not_ready);
  const auto& version = facts.engine_version;
  // Value and error are both strings, so one string follows the flag in either case: the flag says
  // which it is. The reader can therefore take the text before it branches.
  w.boolean(version.ok()).bytes(version.ok() ? version.value() : version.error());
  write_optional(w, facts.downloads_folder, [](Writer& w, const auto& p) { write(w, p); });
  w.f64(facts.scale_factor).u32(static_cast<uint32_t>(facts.cursors.size()));
  for (const std::string& name : facts.cursors) w.bytes(name);
}

EditorHostFacts read_facts(Reader& r) {
  EditorHostFacts facts;
  facts.not_ready = r.text();
  const bool version_ok = r.boolean();
  std::string version = r.text();
  if (version_ok) {
    facts.engine_version = std::move(version);
  } else {
    facts.engine_version = base::err(std::move(version));
  }
  facts.downloads_folder = read_optional<std::filesystem::path>(r, read_path);
  facts.scale_factor = r.f64();
  // The count was written right after the scale factor, ahead of the names, and is read here as
  // the loop starts.
  for (uint32_t n = r.u32(); n > 0 && r.ok(); --n) facts.cursors.push_back(r.text());
  return facts;
}

void write(Writer& w, const sylk::NavigationAction& action) {
  w.bytes(action.url).boolean(action.main_frame).boolean(action.should_download);
}

sylk::NavigationAction read_navigation_action(Reader& r) {
  sylk::NavigationAction action;
  action.url = r.text();
  action.main_frame = r.boolean();
  action.should_download = r.boolean();
  return action;
}

void write(Writer& w, const sylk::WindowRequestHints& hints) {
  // Size and position are independent: each has its own presence flag, so a request may carry
  // either, both or neither.
  write_optional(w, hints.size, [](Writer& w, const sylk::LogicalSize& s) {
    w.f64(s.width).f64(s.height);
  });
  write_optional(w, hints.position, [](Writer& w, const sylk::LogicalPosition& p) {
    w.f64(p.x).f64(p.y);
  });
}

sylk::WindowRequestHints read_window_request_hints(Reader& r) {
  sylk::WindowRequestHints hints;
  hints.size = read_optional<sylk::LogicalSize>(r, [](Reader& r) {
    const double width = r.f64();
    return sylk::LogicalSize{width, r.f64()};
  });
  hints.position = read_optional<sylk::LogicalPosition>(r, [](Reader& r) {
    const double x = r.f64();
    return sylk::LogicalPosition{x, r.f64()};
  });
  return hints;
}

void write(Writer& w, const sylk::NewWindowDecision& decision) {
  w.u8(static_cast<uint8_t>(decision.kind)).u64(decision.parent_window);
  write(w, decision.frame);
}

sylk::NewWindowDecision read_new_window_decision(Reader& r) {
  sylk::NewWindowDecision decision;
  // Taken as a raw byte instead of through r.enumeration, so that an unknown kind is settled
  // below. The other fields are still read first, which leaves the reader past the whole record
  // whatever the kind.
  const uint8_t kind = r.u8();
  decision.parent_window = r.u64();
  decision.frame = read_frame(r);
  // A failed read also ends as a denial, so a partly read record never passes for a decision to
  // open a window. A kind one above Deny gives the same result, and the parent and frame just read
  // are dropped.
  if (!r.ok() || kind > static_cast<uint8_t>(sylk::NewWindowDecision::Kind::Deny)) {
    return sylk::NewWindowDecision::deny();
  }
  decision.kind = static_cast<sylk::NewWindowDecision::Kind>(kind);
  return decision;
}

void write(Writer& w, const sylk::DragInput& drag) {
  w.u8(static_cast<uint8_t>(drag.kind)).u32(static_cast<uint32_t>(drag.paths.size()));
  for (const std::string& path : drag.paths) w.bytes(path);
  w.f64(drag.x).f64(drag.y);
}

sylk::DragInput read_drag_input(Reader& r) {
  sylk::DragInput drag;
  drag.kind = r.enumeration(sylk::FileDragEvent::Kind::Left);
  // The paths stand between the kind and the coordinates, so x and y are in place only after all
  // announced paths have been consumed.
  for (uint32_t n = r.u32(); n > 0 && r.ok(); --n) drag.paths.push_back(r.text());
  drag.x = r.f64();
  drag.y = r.f64();
  return drag;
}

void write(Writer& w, const sylk::MouseButtonEvent& e) {
  w.u8(static_cast<uint8_t>(e.kind)).u8(e.button).f64(e.x).f64(e.y).u32(e.pressed_buttons);
  w.i64(e.click_count).u32(e.modifier_flags);
}

sylk::MouseButtonEvent read_mouse_button_event(Reader& r) {
  sylk::MouseButtonEvent e;
  e.kind = r.enumeration(sylk::MouseButtonKind::Up);
  e.button = r.u8();
  e.x = r.f64();
  e.y = r.f64();
  e.pressed_buttons = r.u32();
  e.click_count = r.i64();
  e.modifier_flags = r.u32();
  return e;
}

void write(Writer& w, const sylk::Cookie& c) {
  w.bytes(c.name).bytes(c.value);
  write_optional(w, c.domain, [](Writer& w, const auto& s) { w.bytes(s); });
  write_optional(w, c.path, [](Writer& w, const auto& s) { w.bytes(s); });
  write_optional(w, c.expires, [](Writer& w, const auto& t) {
    // Whole microseconds since the system clock's epoch, whatever the clock's own tick. With a
    // nanosecond clock, 1500000700 ns is sent as 1500000 and comes back as 1500000000 ns: the
    // remainder is cut off.
    w.i64(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count());
  });
  write_optional(w, c.max_age_seconds, [](Writer& w, int64_t s) { w.i64(s); });
  // An unset flag stays distinct from false: unset is one false boolean, while a set false is true
  // followed by false.
  write_optional(w, c.secure, [](Writer& w, bool b) { w.boolean(b); });
  write_optional(w, c.http_only, [](Writer& w, bool b) { w.boolean(b); });
  write_optional(w, c.same_site, [](Writer& w, sylk::SameSite s) {
    w.u8(static_cast<uint8_t>(s));
  });
}

sylk::Cookie read_cookie(Reader& r) {
  sylk::Cookie c;
  c.name = r.text();
  c.value = r.text();
  c.domain = read_optional<std::string>(r, [](Reader& r) { return r.text(); });
  c.path = read_optional<std::string>(r, [](Reader& r) { return r.text(); });
  c.expires = read_optional<std::chrono::system_clock::time_point>(r, [](Reader& r) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::microseconds(r.i64())));
  });
  c.max_age_seconds = read_optional<int64_t>(r, [](Reader& r) { return r.i64(); });
  c.secure = read_optional<bool>(r, [](Reader& r) { return r.boolean(); });
  c.http_only = read_optional<bool>(r, [](Reader& r) { return r.boolean(); });
  c.same_site = read_optional<sylk::SameSite>(
      r, [](Reader& r) { return r.enumeration(sylk::SameSite::None); });
  return c;
}

void write(Writer& w, const sylk::PrintMargins& m) {
  w.f64(m.top).f64(m.right).f64(m.bottom).f64(m.left);
}

sylk::PrintMargins read_print_margins(Reader& r) {
  sylk::PrintMargins m;
  // Margins travel as doubles and are narrowed here; a float widened to double and narrowed again
  // keeps its exact value.
  m.top = static_cast<float>(r.f64());
  m.right = static_cast<float>(r.f64());
  m.bottom = static_cast<float>(r.f64());
  m.left = static_cast<float>(r.f64());
  return m;
}

}  // namespace sylk_remote
