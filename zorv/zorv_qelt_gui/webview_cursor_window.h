// The cursor window of a framework web view: its own window, reached through its handle on
// the GUI thread (where page commands run). Once the web view is gone nothing changes.
#pragma once

#include "qelt/webview.h"
#include "zorv_qelt_gui/cursor_window.h"

namespace zorv_qelt_gui {

class WebViewCursorWindow final : public CursorWindow {
 public:
  explicit WebViewCursorWindow(qelt::WebViewDispatch webview) : webview_(std::move(webview)) {}

  bool set_named_cursor(std::string_view css_name) override {
    return webview_.set_cursor(css_name);
  }
  void hide_cursor() override { webview_.set_cursor_hidden(true); }
  void show_cursor() override { webview_.set_cursor_hidden(false); }
  bool cursor_hidden() const override { return webview_.cursor_hidden(); }

 private:
  qelt::WebViewDispatch webview_;
};

}  // namespace zorv_qelt_gui
