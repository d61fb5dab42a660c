// A small site served from the custom scheme "brimlet" and what its web view reported back:
// page messages, commits and finished loads. Main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui_fixture.h"
#include "sylk/webview_builder.h"

namespace sylk_webkitgtk::testing {

inline constexpr uint32_t kPageRed = 0xFF0000;
inline constexpr uint32_t kPageGreen = 0x00FF00;
inline constexpr unsigned long kParentBlue = 0x0000FF;
inline constexpr const char* kIndexUrl = "brimlet://localhost/index.html";
inline constexpr const char* kSecondUrl = "brimlet://localhost/second.html";
inline constexpr const char* kClockUrl = "brimlet://localhost/clock.html";
inline constexpr const char* kFieldsUrl = "brimlet://localhost/fields.html";

struct PageRecord {
  std::vector<std::pair<std::string, std::string>> messages;  // (frame address, body)
  std::vector<std::string> commits;
  int finished = 0;

  bool received(const std::string& body) const { return count(body) > 0; }
  int count(const std::string& body) const {
    int n = 0;
    for (const auto& [url, text] : messages) n += text == body;
    return n;
  }
};

// A builder for a web view in `context` that loads index.html (red, posts "hi") and serves
// second.html (green, reports mouse presses and releases as "down:N" and "up:N" and keeps
// the releases' default actions from happening) and clock.html (posts "clock page", then
// "down T" for each pointerdown, "click N T" for each click and "clock T" for each time the
// web-view host tells it its input has reached, T the page's times; `busy(ms)` keeps it busy)
// and fields.html (green, posts "fields"; text fields 120 x 24 CSS pixels along its bottom edge
// 10 pixels from the left, "low", and along its right edge 10 pixels from the top, "right"; a
// select of "one", "two" and "three" at (10, 10) that posts "picked V" when it changes;
// `scalePage(s)` draws the whole page s times larger with a CSS transform of its body, as a page
// that scales its layout up to a larger window does).
sylk::WebViewBuilder site_builder(sylk::WebContext& context, std::shared_ptr<PageRecord> record);

}  // namespace sylk_webkitgtk::testing
