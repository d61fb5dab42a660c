/*
 * Answers the scheme's requests from page texts held as constants and copies what the web view
 * reports into a PageRecord. The request handler picks a page by exact path; the message and load
 * handlers each hold a share of the record, so it lives as long as they do. The builder is
 * returned unbuilt, so callers can still add bounds or other settings.
 */
#include "test_page.h"

namespace sylk_webkitgtk::testing {
namespace {

// The body fills the view edge to edge, so a pixel read inside its frame shows the page's colour.
constexpr std::string_view kIndex =
    "<!doctype html><html><head><style>html,body{margin:0;height:100%;background:#ff0000}"
    "</style></head><body><script>window.ipc.postMessage('hi');</script></body></html>";

// The listeners are in place before 'second' is posted, so a test that waits for that message can
// click at once.
constexpr std::string_view kSecond =
    "<!doctype html><html><head><style>html,body{margin:0;height:100%;background:#00ff00}"
    "</style></head><body><script>"
    "addEventListener('mousedown', e => window.ipc.postMessage('down:' + e.button));"
    "addEventListener('mouseup', e => { e.preventDefault();"
    " window.ipc.postMessage('up:' + e.button); });"
    "window.ipc.postMessage('second');"
    "</script></body></html>";

// Spaces separate the words for tests to parse, the click count before the time: a double-click
// gives "click 1 T", then "click 2 T". busy() spins without yielding, so input made meanwhile has
// to wait.
constexpr std::string_view kClock =
    "<!doctype html><html><head><style>html,body{margin:0;height:100%;background:#00ff00}"
    "</style></head><body><script>"
    "const say = (text) => window.ipc.postMessage(text);"
    "addEventListener('pointerdown', (e) => say('down ' + e.timeStamp));"
    "addEventListener('click', (e) => say('click ' + e.detail + ' ' + e.timeStamp));"
    "addEventListener('sylk-input-clock', (e) => say('clock ' + e.detail));"
    "window.busy = (ms) => { const end = performance.now() + ms;"
    " while (performance.now() < end) {} };"
    "say('clock page');"
    "</script></body></html>";

// scalePage divides the body's size by s before scaling: at s = 2 a 400-pixel-wide view gets a
// 200-pixel body drawn 400 wide. The transform also makes the body the containing block of the
// fixed fields, so they keep to its edges.
constexpr std::string_view kFields =
    "<!doctype html><html><head><style>html,body{margin:0;height:100%;background:#00ff00}"
    "input{position:fixed;width:120px;height:24px;border:0;padding:0}"
    "#low{left:10px;bottom:0}#right{right:0;top:10px}select{position:fixed;left:10px;top:10px}"
    "</style></head><body><input id=low value=low><input id=right value=right>"
    "<select id=pick><option>one</option><option>two</option><option>three</option></select>"
    "<script>"
    "document.getElementById('pick').addEventListener('change',"
    " (e) => window.ipc.postMessage('picked ' + e.target.value));"
    "window.scalePage = (s) => Object.assign(document.body.style, {width: `calc(100vw / ${s})`,"
    " height: `calc(100vh / ${s})`, transformOrigin: '0 0', transform: `scale(${s})`});"
    "window.ipc.postMessage('fields');"
    "</script></body></html>";

sylk::HttpResponse html(std::string_view text) {
  sylk::HttpResponse response;
  response.headers.append("Content-Type", "text/html");
  response.body.assign(text.begin(), text.end());
  return response;
}

}  // namespace

sylk::WebViewBuilder site_builder(sylk::WebContext& context, std::shared_ptr<PageRecord> record) {
  auto builder = sylk::WebViewBuilder::new_with_web_context(context);
  builder.add_custom_scheme("brimlet", [](std::string_view, sylk::HttpRequest request,
                                          sylk::CustomProtocolResponder responder) {
    if (request.path() == "/index.html") {
      responder.respond(html(kIndex));
    } else if (request.path() == "/second.html") {
      responder.respond(html(kSecond));
    } else if (request.path() == "/clock.html") {
      responder.respond(html(kClock));
    } else if (request.path() == "/fields.html") {
      responder.respond(html(kFields));
    } else {
      responder.respond(sylk::HttpResponse{.status = 404});
    }
  });
  builder.set_page_message_handler([record](const sylk::HttpRequest& request) {
    record->messages.emplace_back(request.uri, std::string(request.body_text()));
  });
  builder.with_page_load_handler([record](sylk::PageLoadEvent event, std::string_view url) {
    if (event == sylk::PageLoadEvent::Started) {
      record->commits.emplace_back(url);
    } else {
      // Adds up over page loads, so a test that loads a second page waits for it to pass 1.
      ++record->finished;
    }
  });
  builder.with_url(kIndexUrl);
  return builder;
}

}  // namespace sylk_webkitgtk::testing
