// One web view of the host, made by WebViewBuilder inside a parent window: moving and sizing
// it, showing and hiding it, keyboard focus, running scripts in its page (held back until the
// first page commits), loading pages, its cookies, printing and the inspector, and its
// key-routing tables. Dropping it destroys the web view; a custom-scheme request answered
// after that writes nothing. Main thread only, except where a method says otherwise.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sylk/backend.h"
#include "sylk/cookie.h"
#include "sylk/error.h"
#include "sylk/http.h"
#include "sylk/keyboard_routing.h"
#include "sylk/rect.h"
#include "sylk/web_context.h"

namespace sylk {

class WebView {
 public:
  WebView(WebView&&) noexcept = default;
  WebView& operator=(WebView&& other) noexcept;
  ~WebView();

  // "1", "2", ... in the order web views are built in the process.
  const std::string& id() const;

  // The frame inside the parent window (nothing happens while the parent cannot be read); the
  // view is placed again by the same request when the parent's geometry changes.
  base::Status<Error> set_bounds(const Rect& bounds);
  // The frame as last set: a logical position from the parent's top-left corner and a size.
  Rect bounds() const;
  base::Status<Error> set_visible(bool visible);
  // The web view, or the parent window, takes the keyboard focus.
  void focus();
  base::Status<Error> focus_parent();

  // The mouse cursor over the web view: the desktop theme's cursor of a CSS cursor name
  // (false, nothing changed, when the theme has none; a hidden cursor is shown first), or
  // hidden over this web view alone. A cursor still hidden when the web view goes is shown
  // again first, so the host never keeps a hidden pointer.
  bool set_cursor(std::string_view css_name);
  void set_cursor_hidden(bool hidden);
  bool cursor_hidden() const;

  // Runs the script in the page without waiting for it. Before the first page has committed
  // the script is held back and runs right after that commit, in the order given.
  base::Status<Error> evaluate_script(std::string_view script);
  base::Status<Error> load_url(std::string_view url);
  // A header value that is not all tab and 0x20 ... 0x7E is sent as an empty text.
  base::Status<Error> load_url_with_headers(std::string_view url, const HttpHeaders& headers);
  base::Status<Error> load_html(std::string_view html);
  void reload();
  // The page's address ("" before the first load); fails when it is not valid UTF-8.
  base::Result<std::string, Error> url() const;
  void zoom(double factor);
  // Zooms the page so that one CSS pixel takes `css_pixel` device pixels, whatever the parent
  // window's own scale is, now and when it changes.
  void zoom_to_device_pixels(double css_pixel);
  void print();
  void print_with_options(const PrintMargins& margins);
  void open_devtools();
  void close_devtools();
  bool is_devtools_open() const;
  void clear_all_browsing_data();

  // The data store's cookies, all of them or those the page at `url` gets. Each waits for the
  // store's answer while turning the main loop, at most about 1 s, and then fails with
  // "IO error: timed out waiting for cookies response".
  base::Result<std::vector<Cookie>, Error> cookies();
  base::Result<std::vector<Cookie>, Error> cookies_for_url(std::string_view url);
  base::Status<Error> set_cookie(const Cookie& cookie);
  base::Status<Error> delete_cookie(const Cookie& cookie);

  // Replaces the key-routing tables as a whole; the platform's key events follow them (the
  // backend routes them itself).
  base::Status<Error> set_keyboard_event_routing(KeyboardEventRouting routing);

  struct State;

 private:
  friend class WebViewBuilder;
  explicit WebView(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void destroy();

  std::shared_ptr<State> state_;
};

// The web engine's version text of the context's backend, or why it cannot be told.
base::Result<std::string, std::string> webview_version(const WebContext& context);

}  // namespace sylk
