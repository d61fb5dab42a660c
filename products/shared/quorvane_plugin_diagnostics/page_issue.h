// What page diagnostics hands to a page-issue report: how far the page got, how far the web
// view got loading it, and which of the three issues it is. Plain data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qelt/page_load_monitor.h"

namespace quorvane_plugin_diagnostics {

// How far the page itself got; only moves forward.
enum class PageStage : uint8_t {
  webview_requested = 0,
  html_started = 1,
  script_started = 2,
  rendered = 3,
};

// "webview_requested", "html_started", "script_started", "rendered".
std::string_view page_stage_text(PageStage stage);

// The web view's own page-load state, as reports name it: "not_started", "started",
// "finished".
std::string_view page_load_state_text(qelt::PageLoadState state);

// A script or resource error the page reported.
struct FrontendError {
  std::optional<std::string> kind;
  std::optional<std::string> file;
  std::optional<uint64_t> line;
  std::optional<uint64_t> column;
};

// The page had not rendered after its visible-time budget; the web view's state then, none
// when no page-load state was attached.
struct PageLoadTimeout {
  std::optional<qelt::PageLoadState> page_load;
};

// The page rendered after its timeout was reported.
struct PageLoadDelayed {};

using PageIssue = std::variant<FrontendError, PageLoadTimeout, PageLoadDelayed>;

}  // namespace quorvane_plugin_diagnostics
