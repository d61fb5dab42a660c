/*
 * Adapts the sylk::Backend interface to View objects kept in a map by view id: a call on a view
 * looks its id up and is forwarded. When the id is not in the map the call does nothing and
 * reports success, or gives back an empty or false value. Whatever needs the platform asks
 * open_platform for it at that moment, so the pointer position or the scale can be read before a
 * view exists. create_view fills the map; remove_view and the destructor hand the views to
 * View::release_after_events. The free functions at the end cast to this class to reach members
 * that sylk::Backend does not declare.
 */
#include "sylk_webkitgtk/webkitgtk_backend.h"

#include <map>
#include <memory>

#include "sylk_webkitgtk/src/cookies.h"
#include "sylk_webkitgtk/src/platform.h"
#include "sylk_webkitgtk/src/view.h"
#include "zorv_log/log.h"

namespace sylk_webkitgtk {
namespace {

constexpr const char* kLogTarget = "sylk_webkitgtk::backend";

class WebKitGtkBackend final : public sylk::Backend {
 public:
  // Only stores the names: nothing is opened here, so a library that cannot be loaded shows up as
  // an error of create_view or engine_version, not of the construction.
  explicit WebKitGtkBackend(LibraryNames names) : names_(std::move(names)) {}
  ~WebKitGtkBackend() override {
    // Ownership moves to View::release_after_events instead of ending with the map, as in
    // remove_view.
    for (auto& [id, view] : views_) View::release_after_events(std::move(view));
  }

  // The size of a window the host owns, which may be gone by the time it is asked about: the
  // request runs inside without_x_errors, and either an X error or a zero result gives nullopt.
  std::optional<sylk::ParentGeometry> parent_geometry(uint64_t parent_window) override {
    const Platform* platform = started();
    if (platform == nullptr) return std::nullopt;
    XWindowAttributes attributes{};
    int read = 0;
    const bool ok = without_x_errors(*platform, [&] {
      read = platform->api->XGetWindowAttributes(platform->xdisplay,
                                                 static_cast<::Window>(parent_window), &attributes);
    });
    if (!ok || read == 0) return std::nullopt;
    const int scale = scale_factor(*platform);
    // X reports the height in device pixels, and the division turns it into logical ones. The cast
    // comes first so that halves survive: 601 pixels at scale 2 give 300.5, not 300.
    return sylk::ParentGeometry{.scale_factor = static_cast<double>(scale),
                                .height = static_cast<double>(attributes.height) / scale,
                                .flipped = true};
  }

  base::Status<sylk::Error> create_view(sylk::ViewId id, const sylk::ViewOptions& options,
                                        sylk::ViewEvents& events) override {
    auto platform = open_platform(names_);
    // The reason is passed on in the error here, whereas started() reduces the same failure to a
    // null pointer.
    if (!platform) {
      return base::err(sylk::Error(sylk::Error::Kind::Io, "no web view: " + platform.error()));
    }
    auto view = View::create(**platform, id, options, events, pointer_observer_);
    if (!view) return base::err(std::move(view).error());
    // Stored only once creation has succeeded, so a failure leaves no entry, and calls with this
    // id find no view while View::create is still running. The id must not be in use: assigning
    // over an entry destroys the old View on the spot, without release_after_events.
    views_[id] = std::move(*view);
    return base::Unit{};
  }

  base::Status<sylk::Error> register_scheme(sylk::ViewId id, std::string_view scheme) override {
    // The view's own status is returned here; most of the forwarding calls below return success
    // whatever the view did.
    if (View* v = view(id)) return v->register_scheme(scheme);
    return base::Unit{};
  }

  base::Status<sylk::Error> add_user_script(sylk::ViewId id, std::string_view source,
                                            bool main_frame_only) override {
    if (View* v = view(id)) v->add_user_script(source, main_frame_only);
    return base::Unit{};
  }

  base::Status<sylk::Error> add_script_message_handler(sylk::ViewId id) override {
    // WebKit refuses a second handler of the same name; the view has its own manager, so that
    // cannot happen here, and the page simply has no "ipc" handler if it did.
    if (View* v = view(id); v != nullptr && !v->add_script_message_handler()) {
      ZLOG_WARN(kLogTarget, "web view {}: the \"ipc\" message handler exists already", id);
    }
    return base::Unit{};
  }

  void remove_script_message_handler(sylk::ViewId id) override {
    if (View* v = view(id)) v->remove_script_message_handler();
  }

  base::Status<sylk::Error> load_url(sylk::ViewId id, std::string_view url,
                                     const sylk::HttpHeaders& headers) override {
    if (View* v = view(id)) v->load_url(url, headers);
    return base::Unit{};
  }

  base::Status<sylk::Error> load_html(sylk::ViewId id, std::string_view html) override {
    if (View* v = view(id)) v->load_html(html);
    return base::Unit{};
  }

  void reload(sylk::ViewId id) override {
    if (View* v = view(id)) v->reload();
  }

  base::Status<sylk::Error> evaluate_script(sylk::ViewId id, std::string_view script) override {
    if (View* v = view(id)) v->evaluate_script(script);
    return base::Unit{};
  }

  void finish_scheme_task(sylk::ViewId id, sylk::SchemeTaskId task,
                          const sylk::SchemeResponse& response) override {
    if (View* v = view(id)) v->finish_scheme_task(task, response);
  }

  base::Status<sylk::Error> set_frame(sylk::ViewId id, const sylk::Frame& frame) override {
    if (View* v = view(id)) v->set_frame(frame);
    return base::Unit{};
  }

  base::Status<sylk::Error> set_hidden(sylk::ViewId id, bool hidden) override {
    if (View* v = view(id)) v->set_hidden(hidden);
    return base::Unit{};
  }

  void focus_view(sylk::ViewId id) override {
    if (View* v = view(id)) v->focus();
  }

  base::Status<sylk::Error> focus_parent(sylk::ViewId id) override {
    // A parent that cannot take the focus (gone, or not mapped) keeps things as they are.
    if (View* v = view(id)) (void)v->focus_parent();
    return base::Unit{};
  }

  void set_key_routing(sylk::ViewId id, const sylk::KeyboardEventRouting& routing) override {
    if (View* v = view(id)) v->set_key_routing(routing);
  }

  std::string current_url(sylk::ViewId id) override {
    View* v = view(id);
    return v != nullptr ? v->current_url() : std::string();
  }

  void set_zoom(sylk::ViewId id, double factor) override {
    if (View* v = view(id)) v->set_zoom(factor);
  }

  void print(sylk::ViewId id, const sylk::PrintMargins& margins) override {
    if (View* v = view(id)) v->print(margins);
  }

  void set_inspector_visible(sylk::ViewId id, bool visible) override {
    if (View* v = view(id)) v->set_inspector_visible(visible);
  }

  bool is_inspector_visible(sylk::ViewId id) override {
    View* v = view(id);
    return v != nullptr && v->is_inspector_visible();
  }

  void clear_browsing_data(sylk::ViewId id) override {
    if (View* v = view(id)) {
      // A time span of 0 means data of whatever age. The clearing is asynchronous and no callback
      // is given, so it may still be under way when this returns.
      api().webkit_website_data_manager_clear(v->data_manager(), WEBKIT_WEBSITE_DATA_ALL, 0,
                                              nullptr, nullptr, nullptr);
    }
  }

  void get_all_cookies(sylk::ViewId id,
                       std::function<void(std::vector<sylk::Cookie>)> done) override {
    // The namespace is spelled out because this member hides the free function of the same name.
    // With an unknown id nothing is started and `done` is not called.
    if (View* v = view(id)) sylk_webkitgtk::get_all_cookies(api(), v->data_manager(), std::move(done));
  }

  void set_cookie(sylk::ViewId id, const sylk::Cookie& cookie,
                  std::function<void()> done) override {
    if (View* v = view(id)) add_cookie(api(), v->data_manager(), cookie, std::move(done));
  }

  void delete_cookie(sylk::ViewId id, const sylk::Cookie& cookie,
                     std::function<void()> done) override {
    if (View* v = view(id)) {
      sylk_webkitgtk::delete_cookie(api(), v->data_manager(), cookie, std::move(done));
    }
  }

  void pump_main_loop(std::chrono::milliseconds max_wait) override {
    // One turn of the thread's main context that waits at most `max_wait` for something to do.
    GSource* timeout = g_timeout_source_new(static_cast<guint>(std::max<int64_t>(0, max_wait.count())));
    g_source_set_callback(timeout, [](gpointer) { return gboolean(G_SOURCE_REMOVE); }, nullptr,
                          nullptr);
    // Null when the thread has no context of its own; GLib then takes the global default one in
    // both calls below.
    GMainContext* context = g_main_context_get_thread_default();
    g_source_attach(timeout, context);
    // TRUE lets the turn block until some source is ready, and the timeout source is what bounds
    // that wait.
    g_main_context_iteration(context, TRUE);
    // Needed when something else ended the turn first: the timeout would otherwise stay attached
    // and fire in a later one. If it has fired already, destroying it again does nothing. The
    // unref then drops the reference from its creation.
    g_source_destroy(timeout);
    g_source_unref(timeout);
  }

  bool set_cursor(sylk::ViewId id, std::string_view css_name) override {
    View* v = view(id);
    return v != nullptr && v->set_cursor(css_name);
  }

  void hide_cursor(sylk::ViewId id) override {
    if (View* v = view(id)) v->hide_cursor();
  }

  void show_cursor(sylk::ViewId id) override {
    if (View* v = view(id)) v->show_cursor();
  }

  std::optional<sylk::PhysicalPosition> pointer_position() override {
    const Platform* platform = started();
    if (platform == nullptr) return std::nullopt;
    ::Window root = DefaultRootWindow(platform->xdisplay);
    ::Window root_seen = 0;
    ::Window child = 0;
    int root_x = 0;
    int root_y = 0;
    // The query is made on the root window, so these repeat root_x and root_y; XQueryPointer just
    // wants somewhere to put them.
    int window_x = 0;
    int window_y = 0;
    unsigned int buttons = 0;
    int on_screen = 0;
    const bool ok = without_x_errors(*platform, [&] {
      on_screen = platform->api->XQueryPointer(platform->xdisplay, root, &root_seen, &child,
                                               &root_x, &root_y, &window_x, &window_y, &buttons);
    });
    // Off this screen (another screen of the display) the numbers mean nothing here.
    if (!ok || on_screen == 0) return std::nullopt;
    return sylk::PhysicalPosition{root_x, root_y};
  }

  std::optional<double> display_scale() {
    const Platform* platform = started();
    if (platform == nullptr) return std::nullopt;
    return static_cast<double>(scale_factor(*platform));
  }

  // Keeps those of `names` for which GDK can make a cursor, in the order given. Each cursor is
  // made only as a test and released at once.
  std::vector<std::string> available_cursors(std::span<const std::string_view> names) {
    std::vector<std::string> out;
    const Platform* platform = started();
    if (platform == nullptr) return out;
    for (std::string_view name : names) {
      // A string_view need not end in a zero byte, which the C call relies on.
      const std::string text(name);
      if (GdkCursor* cursor = platform->api->gdk_cursor_new_from_name(platform->display, text.c_str())) {
        g_object_unref(cursor);
        out.push_back(text);
      }
    }
    return out;
  }

  // create_view is the one place that reads the observer, so set it before creating the views that
  // should report to it.
  void set_pointer_observer(View::PointerObserver observer) { pointer_observer_ = std::move(observer); }

  std::optional<std::string> cursor_description(sylk::ViewId id) {
    View* v = view(id);
    if (v == nullptr) return std::nullopt;
    return v->cursor_description();
  }

  void open_in_browser(std::string_view url) override {
    const std::string text(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
      ZLOG_WARN(kLogTarget, "the desktop could not open a web address: {}",
                error != nullptr ? error->message : "unknown error");
    }
    if (error != nullptr) g_error_free(error);
  }

  std::optional<std::filesystem::path> downloads_folder() override {
    // GLib owns this string, so it is copied into the path and not freed. It is null when the
    // desktop names no such folder.
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (folder == nullptr) return std::nullopt;
    return std::filesystem::path(folder);
  }

  // Asks the loaded library rather than the headers, and needs no view: 2, 44 and 1 become
  // "2.44.1".
  base::Result<std::string, std::string> engine_version() override {
    auto platform = open_platform(names_);
    if (!platform) return base::err(platform.error());
    const Api& a = *(*platform)->api;
    return std::to_string(a.webkit_get_major_version()) + "." +
           std::to_string(a.webkit_get_minor_version()) + "." +
           std::to_string(a.webkit_get_micro_version());
  }

  void remove_view(sylk::ViewId id) override {
    auto it = views_.find(id);
    if (it == views_.end()) return;
    std::unique_ptr<View> view = std::move(it->second);
    // The entry goes before the view is released, so a call with this id made during the release
    // finds nothing. Removing the same id twice is harmless for the same reason.
    views_.erase(it);
    View::release_after_events(std::move(view));
    if (views_.empty()) {
      // What the closing asked of the X server goes out now: GTK may not turn again soon.
      if (const Platform* platform = started()) platform->api->gdk_display_flush(platform->display);
    }
  }

 private:
  // The platform, or null if it cannot be opened. The error text is lost here; a caller that wants
  // to report it uses open_platform directly.
  const Platform* started() {
    auto platform = open_platform(names_);
    return platform ? *platform : nullptr;
  }
  // Only reached through a view, which exists only once the platform has started.
  const Api& api() { return *started()->api; }
  // The pointer is borrowed from the map and is good only until the view is removed, so look it up
  // anew in each call.
  View* view(sylk::ViewId id) {
    auto it = views_.find(id);
    return it != views_.end() ? it->second.get() : nullptr;
  }

  LibraryNames names_;
  View::PointerObserver pointer_observer_;
  std::map<sylk::ViewId, std::unique_ptr<View>> views_;
};

}  // namespace

std::shared_ptr<sylk::Backend> make_backend(LibraryNames names) {
  return std::make_shared<WebKitGtkBackend>(std::move(names));
}

// A backend of another class fails the cast and gives the same nullopt as a platform that cannot
// start. The functions below treat a foreign backend alike: an empty answer, or no effect.
std::optional<double> display_scale(sylk::Backend& backend) {
  auto* ours = dynamic_cast<WebKitGtkBackend*>(&backend);
  return ours != nullptr ? ours->display_scale() : std::nullopt;
}

std::vector<std::string> available_cursors(sylk::Backend& backend,
                                           std::span<const std::string_view> names) {
  auto* ours = dynamic_cast<WebKitGtkBackend*>(&backend);
  return ours != nullptr ? ours->available_cursors(names) : std::vector<std::string>{};
}

void set_pointer_observer(sylk::Backend& backend,
                          std::function<void(sylk::PhysicalPosition)> observer) {
  if (auto* ours = dynamic_cast<WebKitGtkBackend*>(&backend)) {
    ours->set_pointer_observer(std::move(observer));
  }
}

std::optional<std::string> view_cursor(sylk::Backend& backend, sylk::ViewId id) {
  auto* ours = dynamic_cast<WebKitGtkBackend*>(&backend);
  if (ours == nullptr) return std::nullopt;
  return ours->cursor_description(id);
}

}  // namespace sylk_webkitgtk
