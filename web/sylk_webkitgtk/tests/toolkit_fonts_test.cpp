// The faces a page loads reach the toolkit too: text that the page's faces cover and the
// desktop's fonts may not (Japanese and Chinese here) is drawn by GTK's own text stack, the one
// that draws a select's list in this process, without missing glyphs once the page has loaded
// them. Under a virtual X server.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "sylk_webkitgtk/webkitgtk_backend.h"
#include "test_page.h"

namespace sylk_webkitgtk::testing {
namespace {

constexpr const char* kNames = "日本語 简体中文";

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("no font file " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The glyphs GTK's text stack has no font for when it lays out `text`.
int missing_glyphs(const char* text) {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_text(layout, text, -1);
  const int missing = pango_layout_get_unknown_glyphs_count(layout);
  g_object_unref(layout);
  g_object_unref(context);
  return missing;
}

TEST(ToolkitFonts, TheFacesThePageLoadedDrawTheToolkitsTextToo) {
  ParentWindow parent{300, 200, kParentBlue};
  sylk::WebContext context{make_backend()};
  auto record = std::make_shared<PageRecord>();
  const std::string page = std::string(
      "<!doctype html><html><head><style>"
      "@font-face{font-family:JP;src:url(jp.woff2)}@font-face{font-family:SC;src:url(sc.woff2)}"
      "body{font-family:JP,SC}</style></head><body>") + kNames +
      "<script>document.fonts.ready.then(() => window.ipc.postMessage('fonts ' +"
      " [...document.fonts].map((f) => f.status).join(',')))</script></body></html>";
  const std::vector<uint8_t> jp = file_bytes(BRIMLET_FONT_JP);
  const std::vector<uint8_t> sc = file_bytes(BRIMLET_FONT_SC);
  auto builder = sylk::WebViewBuilder::new_with_web_context(context);
  builder.add_custom_scheme("fonts", [&](std::string_view, sylk::HttpRequest request,
                                         sylk::CustomProtocolResponder responder) {
    sylk::HttpResponse response;
    if (request.path() == "/index.html") {
      response.headers.append("Content-Type", "text/html");
      response.body.assign(page.begin(), page.end());
    } else if (request.path() == "/jp.woff2" || request.path() == "/sc.woff2") {
      response.headers.append("Content-Type", "font/woff2");
      response.body = request.path() == "/jp.woff2" ? jp : sc;
    } else {
      response.status = 404;
    }
    responder.respond(std::move(response));
  });
  builder.set_page_message_handler([record](const sylk::HttpRequest& request) {
    record->messages.emplace_back(request.uri, std::string(request.body_text()));
  });
  builder.with_url("fonts://localhost/index.html")
      .with_bounds(sylk::Rect{sylk::LogicalPosition{0, 0}, sylk::LogicalSize{300, 200}});
  auto view = builder.build_in_parent_view(sylk::WindowHandle{sylk::WindowKind::X11, parent.id()});
  ASSERT_TRUE(view) << view.error().text();

  ASSERT_TRUE(pump_until([&] { return record->received("fonts loaded,loaded"); }))
      << (record->messages.empty() ? "no message" : record->messages.back().second);
  // The faces are unpacked on a worker and added on the main loop, soon after.
  EXPECT_TRUE(pump_until([&] { return missing_glyphs(kNames) == 0; }, std::chrono::seconds(10)))
      << missing_glyphs(kNames) << " glyphs missing";
}

}  // namespace
}  // namespace sylk_webkitgtk::testing
