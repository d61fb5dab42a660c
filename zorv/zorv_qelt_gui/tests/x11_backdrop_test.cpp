// The editor's backdrop on a real X server, in a window of the test's own as a host's: what
// the server shows of it, how it follows, that it draws opaque in a window with an alpha
// channel, and that a host window destroyed first or missing altogether fails nothing and opens
// no further connection. The pixels are read back on the test's own connection (one for the
// whole test: an X server may drop a connection opened right after another closed), which the
// server serves apart from the backdrop's: each reading is retried until it holds, within a
// generous limit. Under a virtual X server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "gui_fixture.h"
#include "zorv_qelt_gui/editor_backdrop.h"

// Last: Xlib's macros would rewrite the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zorv_qelt_gui {
namespace {

using zorv_clap_adapter::GuiSize;

constexpr std::array<uint8_t, 4> kPage = {0x15, 0x17, 0x1b, 0xff};
constexpr uint32_t kPageRgb = 0x15171B;
constexpr uint32_t kHostRgb = 0x30405A;

bool eventually(const std::function<bool()>& holds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The test's connection, open for the whole test.
Display* test_display() {
  static Display* const display = XOpenDisplay(nullptr);
  return display;
}

// A host's top-level window of depth 24, or 32 with an alpha channel (as a host with a
// translucent window has), filled with the host's colour.
class HostWindow {
 public:
  explicit HostWindow(int depth) : display_(test_display()) {
    if (display_ == nullptr) throw std::runtime_error("no X display (run the test under Xvfb)");
    XVisualInfo info{};
    const bool found = XMatchVisualInfo(display_, DefaultScreen(display_), depth, TrueColor, &info);
    EXPECT_TRUE(found) << "no TrueColor visual of depth " << depth;
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display_, DefaultRootWindow(display_), info.visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = (depth == 32 ? 0xFF000000u : 0) | kHostRgb;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 300, 0, depth,
                            InputOutput, info.visual, CWColormap | CWBorderPixel | CWBackPixel,
                            &attributes);
    XMapWindow(display_, window_);
    XSync(display_, 0);
  }
  ~HostWindow() { destroy(); }
  uint32_t id() const { return static_cast<uint32_t>(window_); }
  void destroy() {
    if (window_ == 0) return;
    XDestroyWindow(display_, window_);
    XSync(display_, 0);
    window_ = 0;
  }
  // The pixel the server shows at (x, y), alpha bits included.
  uint32_t pixel(int x, int y) const {
    XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xDEADBEEF;
    const auto value = static_cast<uint32_t>(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return value;
  }
  unsigned children() const {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* list = nullptr;
    unsigned count = 0;
    XQueryTree(display_, window_, &root, &parent, &list, &count);
    if (list != nullptr) XFree(list);
    return count;
  }

 private:
  Display* display_;
  ::Window window_ = 0;
};

class X11Backdrop : public ::testing::TestWithParam<int> {};

TEST_P(X11Backdrop, ShowsThePageColourOpaqueAtTheEditorsSizeFollowsAndLeavesNothing) {
  const int depth = GetParam();
  const uint32_t alpha = depth == 32 ? 0xFF000000u : 0;
  HostWindow host(depth);
  std::unique_ptr<EditorBackdrop> backdrop = x11_backdrops()(
      {.parent = host.id(), .size = GuiSize{200, 100}, .colour = kPage, .visible = true});
  ASSERT_NE(backdrop, nullptr);
  auto shows = [&](int x, int y, uint32_t rgb) {
    return eventually([&] { return host.pixel(x, y) == (alpha | rgb); });
  };
  EXPECT_TRUE(shows(0, 0, kPageRgb) && shows(199, 99, kPageRgb)) << std::hex << host.pixel(0, 0);
  EXPECT_TRUE(shows(200, 100, kHostRgb));
  EXPECT_EQ(host.children(), 1u);

  backdrop->resize({300, 150});
  EXPECT_TRUE(shows(299, 149, kPageRgb));
  backdrop->set_visible(false);
  EXPECT_TRUE(shows(10, 10, kHostRgb));
  backdrop->set_visible(true);
  EXPECT_TRUE(shows(10, 10, kPageRgb));
  backdrop.reset();
  EXPECT_TRUE(eventually([&] { return host.children() == 0; }));
  EXPECT_TRUE(shows(10, 10, kHostRgb));
}

INSTANTIATE_TEST_SUITE_P(Depths, X11Backdrop, ::testing::Values(24, 32));

// The host destroys its window before the editor's (Xlib's default error handler would end the
// process on the errors that follow), or hands over one that is gone already: nothing fails,
// and every backdrop uses the one connection the first opened.
TEST(X11BackdropGone, AHostWindowGoneFirstOrMissingFailsNothingAndOpensNoFurtherConnection) {
  HostWindow first(24);
  ASSERT_NE(x11_backdrops()({.parent = first.id(), .size = GuiSize{200, 100}, .colour = kPage}),
            nullptr);
  const int descriptors = sylk_webkitgtk::testing::open_descriptors();
  for (int round = 0; round < 3; ++round) {
    HostWindow host(24);
    std::unique_ptr<EditorBackdrop> backdrop =
        x11_backdrops()({.parent = host.id(), .size = GuiSize{200, 100}, .colour = kPage});
    ASSERT_NE(backdrop, nullptr);
    const uint32_t gone = host.id();
    host.destroy();
    backdrop->resize({300, 150});
    backdrop->set_visible(false);
    backdrop->set_visible(true);
    backdrop.reset();

    EXPECT_EQ(x11_backdrops()({.parent = gone, .size = GuiSize{200, 100}, .colour = kPage}),
              nullptr);
  }
  EXPECT_EQ(sylk_webkitgtk::testing::open_descriptors(), descriptors);
}

}  // namespace
}  // namespace zorv_qelt_gui
