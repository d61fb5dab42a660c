#include "quorvane_plugin_diagnostics/page_issue.h"

namespace quorvane_plugin_diagnostics {

std::string_view page_stage_text(PageStage stage) {
  switch (stage) {
    case PageStage::webview_requested:
      return "webview_requested";
    case PageStage::html_started:
      return "html_started";
    case PageStage::script_started:
      return "script_started";
    case PageStage::rendered:
      return "rendered";
  }
  return "webview_requested";
}

std::string_view page_load_state_text(qelt::PageLoadState state) {
  switch (state) {
    case qelt::PageLoadState::NotStarted:
      return "not_started";
    case qelt::PageLoadState::Started:
      return "started";
    case qelt::PageLoadState::Finished:
      return "finished";
  }
  return "not_started";
}

}  // namespace quorvane_plugin_diagnostics
