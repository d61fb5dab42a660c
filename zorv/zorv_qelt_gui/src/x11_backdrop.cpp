// The backdrop as an X11 window, spoken to through XCB on a connection of the plug-in's own:
// XCB hands X errors back as values (Xlib's default handler would end the host's process on
// the BadWindow that comes when the host destroys its window before the backdrop), and a
// connection of our own keeps out of the host's, whatever toolkit it runs. All backdrops of the
// process share one connection, opened by the first and kept while the bundle is loaded: an X
// server may drop a connection opened right after another one closed (seen with Xvfb), which
// opening one per editor would court at every close and reopen. Nothing is read from it but
// the answers to the parent's questions when a backdrop is made and the errors of later
// requests, which are taken off its socket, without waiting, after each request; it selects no
// events.
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "zorv_log/log.h"
#include "zorv_qelt_gui/editor_backdrop.h"

namespace zorv_qelt_gui {
namespace {

using zorv_clap_adapter::GuiSize;

constexpr std::string_view kTarget = "zorv_qelt_gui::backdrop";

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// `value` (0 ... 255) scaled to the width of `mask` and shifted into its place.
uint32_t channel(uint8_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint32_t top = mask >> shift;  // all ones, as wide as the channel
  return ((uint32_t{value} * top + 127) / 255) << shift;
}

// The pixel of the colour in a visual with colour masks. The bits of the depth that no mask
// covers (a 32-bit visual's alpha) are all set: a compositing manager would otherwise draw the
// backdrop not at all. The colour's own alpha is not used.
uint32_t true_colour_pixel(const std::array<uint8_t, 4>& colour, const xcb_visualtype_t& visual,
                           uint8_t depth) {
  const uint32_t all = depth >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << depth) - 1;
  const uint32_t alpha = all & ~(visual.red_mask | visual.green_mask | visual.blue_mask);
  return channel(colour[0], visual.red_mask) | channel(colour[1], visual.green_mask) |
         channel(colour[2], visual.blue_mask) | alpha;
}

// X11 sizes are 16-bit and never 0.
uint16_t x11_side(uint32_t side) { return static_cast<uint16_t>(std::clamp<uint32_t>(side, 1, 65535)); }

// The visual `id` of the screens the connection offers, with its depth.
const xcb_visualtype_t* find_visual(xcb_connection_t* c, xcb_visualid_t id) {
  for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(c)); screen.rem;
       xcb_screen_next(&screen)) {
    for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem;
         xcb_depth_next(&depth)) {
      for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
           xcb_visualtype_next(&visual)) {
        if (visual.data->visual_id == id) return visual.data;
      }
    }
  }
  return nullptr;
}

// The black pixel of the screen whose root is `root`: the nearest to a dark page a visual
// without colour masks offers without asking the server for a colour.
uint32_t black_pixel(xcb_connection_t* c, xcb_window_t root) {
  for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(c)); screen.rem;
       xcb_screen_next(&screen)) {
    if (screen.data->root == root) return screen.data->black_pixel;
  }
  return 0;
}

using Connection = std::shared_ptr<xcb_connection_t>;

// The process's connection, opened when none is open or the X server ended the last one; why
// not, when it cannot be. Kept until the bundle is unloaded (and by backdrops still alive).
base::Result<Connection, std::string> shared_connection() {
  static std::mutex mutex;
  static Connection connection;
  std::lock_guard lock(mutex);
  if (connection && xcb_connection_has_error(connection.get()) == 0) return connection;
  // XCB opens its socket close-on-exec: programs the plug-in starts do not inherit it.
  Connection opened(xcb_connect(nullptr, nullptr), &xcb_disconnect);
  if (const int error = xcb_connection_has_error(opened.get()); error != 0) {
    return base::err("no connection to the X server (error " + std::to_string(error) + ")");
  }
  connection = std::move(opened);
  return connection;
}

// Sends what was asked and drops the errors that came back meanwhile: the only thing that can
// fail is a backdrop's window, gone with its host's window, and then there is nothing left to
// do.
void send(xcb_connection_t* c) {
  xcb_flush(c);
  while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
    if (event->response_type == 0) {
      const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
      ZLOG_DEBUG(kTarget, "X error {} on {}: its host's window is gone", error->error_code,
                 error->resource_id);
    }
    std::free(event);
  }
}

class XcbBackdrop final : public EditorBackdrop {
 public:
  XcbBackdrop(Connection connection, xcb_window_t window, GuiSize size, bool visible)
      : connection_(std::move(connection)), c_(connection_.get()), window_(window), size_(size),
        visible_(visible) {}

  ~XcbBackdrop() override {
    xcb_destroy_window(c_, window_);
    send(c_);
    ZLOG_DEBUG(kTarget, "editor backdrop {} destroyed", window_);
  }

  uint32_t window() const override { return window_; }

  void resize(GuiSize size) override {
    if (size == size_) return;
    size_ = size;
    const uint32_t values[] = {x11_side(size.width), x11_side(size.height)};
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    send(c_);
  }

  void set_visible(bool visible) override {
    if (visible == visible_) return;
    visible_ = visible;
    if (visible) {
      xcb_map_window(c_, window_);
    } else {
      xcb_unmap_window(c_, window_);
    }
    send(c_);
  }

 private:
  const Connection connection_;
  xcb_connection_t* const c_;
  const xcb_window_t window_;
  GuiSize size_;
  bool visible_;
};

base::Result<std::unique_ptr<EditorBackdrop>, std::string> make_in(const Connection& connection,
                                                                   const BackdropRequest& r) {
  xcb_connection_t* c = connection.get();
  // The one wait: the host's window's depth and visual, which the colour's pixel depends on.
  const auto geometry_asked = xcb_get_geometry(c, r.parent);
  const auto attributes_asked = xcb_get_window_attributes(c, r.parent);
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometry_asked, nullptr),
                                           &std::free);
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, attributes_asked, nullptr), &std::free);
  if (!geometry || !attributes) {
    return base::err("the host's window " + std::to_string(r.parent) + " does not exist");
  }
  if (attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
    return base::err("the host's window " + std::to_string(r.parent) + " is input-only");
  }
  const xcb_visualtype_t* visual = find_visual(c, attributes->visual);
  uint32_t pixel = black_pixel(c, geometry->root);
  if (visual != nullptr && (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                            visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR)) {
    pixel = true_colour_pixel(r.colour, *visual, geometry->depth);
  }

  // The parent's depth, visual and colour map: a window of any other would need a colour map
  // of its own and a border pixel to match.
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t values[] = {pixel};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, r.parent, 0, 0, x11_side(r.size.width),
                    x11_side(r.size.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
  if (r.visible) xcb_map_window(c, window);
  send(c);
  auto backdrop = std::make_unique<XcbBackdrop>(connection, window, r.size, r.visible);
  ZLOG_DEBUG(kTarget, "editor backdrop {} made in the host's window {}: {}x{}, pixel {:#x}",
             window, r.parent, r.size.width, r.size.height, pixel);
  return std::unique_ptr<EditorBackdrop>(std::move(backdrop));
}

base::Result<std::unique_ptr<EditorBackdrop>, std::string> connect_and_make(
    const BackdropRequest& r) {
  auto connection = shared_connection();
  if (!connection.ok()) return base::err(std::move(connection).error());
  return make_in(*connection, r);
}

std::unique_ptr<EditorBackdrop> make_backdrop(const BackdropRequest& r) {
  auto made = connect_and_make(r);
  if (made.ok()) return std::move(made).value();
  ZLOG_WARN(kTarget, "no backdrop for the editor: {}; the editor goes straight into the host's window",
            made.error());
  return nullptr;
}

}  // namespace

BackdropMaker x11_backdrops() { return &make_backdrop; }

}  // namespace zorv_qelt_gui
