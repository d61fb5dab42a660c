#include "clap_test_host_editor/editor_window.h"

#include <chrono>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace clap_test_host_editor {

base::Result<std::unique_ptr<EditorWindow>, std::string> EditorWindow::open(
    uint32_t width, uint32_t height, const std::string& title) {
  // An X server may drop a connection opened right after another one of the process closed
  // (Xvfb drops a few in a hundred: a plug-in unloaded just before closes its own), so a
  // refused opening is tried again a few times.
  ::Display* display = XOpenDisplay(nullptr);
  for (int again = 0; display == nullptr && again < 5; ++again) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    display = XOpenDisplay(nullptr);
  }
  if (display == nullptr) return base::err(std::string("cannot open the X display (DISPLAY)"));
  const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width,
                                              height, 0, 0, kHostBackground);
  XStoreName(display, window, title.c_str());
  // The editor's own size is the host's: no window manager may change it on its own.
  XSizeHints hints{};
  hints.flags = PMinSize | PMaxSize;
  hints.min_width = hints.max_width = static_cast<int>(width);
  hints.min_height = hints.max_height = static_cast<int>(height);
  XSetWMNormalHints(display, window, &hints);
  Atom close = XInternAtom(display, "WM_DELETE_WINDOW", 0);
  XSetWMProtocols(display, window, &close, 1);
  // Key presses too: keys the editor leaves unhandled come up to its host's window.
  XSelectInput(display, window, StructureNotifyMask | KeyPressMask);
  XMapWindow(display, window);
  XSync(display, 0);
  return std::unique_ptr<EditorWindow>(new EditorWindow(display, window, close, width, height));
}

EditorWindow::~EditorWindow() {
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

int EditorWindow::connection_fd() const { return ConnectionNumber(display_); }

void EditorWindow::resize(uint32_t width, uint32_t height) {
  XSizeHints hints{};
  hints.flags = PMinSize | PMaxSize;
  hints.min_width = hints.max_width = static_cast<int>(width);
  hints.min_height = hints.max_height = static_cast<int>(height);
  XSetWMNormalHints(display_, window_, &hints);
  XResizeWindow(display_, window_, width, height);
  XSync(display_, 0);
  width_ = width;
  height_ = height;
}

bool EditorWindow::handle_events(std::vector<std::string>* key_presses) {
  bool closed = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // Only keys addressed to this window count, as in a toolkit that looks its windows up by
    // the event's window: a key sent to a window inside it, which no one here selects keys on,
    // is passed up to it by the server but still names the inner window.
    if (event.type == KeyPress && event.xkey.window == window_ && key_presses != nullptr) {
      const KeySym keysym = XLookupKeysym(&event.xkey, 0);
      const char* name = XKeysymToString(keysym);
      key_presses->push_back(name != nullptr ? name : std::to_string(keysym));
    }
    if (event.type == ClientMessage &&
        static_cast<unsigned long>(event.xclient.data.l[0]) == close_atom_) {
      closed = true;
    }
  }
  return closed;
}

base::Result<Image, std::string> EditorWindow::capture() const {
  XSync(display_, 0);
  XImage* shot = XGetImage(display_, window_, 0, 0, width_, height_, AllPlanes, ZPixmap);
  if (shot == nullptr) return base::err(std::string("the X server gave no image of the window"));
  Image image{width_, height_, {}};
  image.rgb.reserve(size_t{width_} * height_ * 3);
  for (uint32_t y = 0; y < height_; ++y) {
    for (uint32_t x = 0; x < width_; ++x) {
      const unsigned long pixel = XGetPixel(shot, static_cast<int>(x), static_cast<int>(y));
      image.rgb.push_back(static_cast<uint8_t>((pixel >> 16) & 0xFF));
      image.rgb.push_back(static_cast<uint8_t>((pixel >> 8) & 0xFF));
      image.rgb.push_back(static_cast<uint8_t>(pixel & 0xFF));
    }
  }
  XDestroyImage(shot);
  return image;
}

}  // namespace clap_test_host_editor
