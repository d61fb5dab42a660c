/*
 * Helpers for tests of a real web view under an X server: a parent window to embed it in, looks at
 * windows, pixels, cursor and processes from outside, and ways to provoke X errors. Most X work
 * runs on a connection separate from the toolkit's, as another client would do it, and some of it
 * under a handler that drops errors. The toolkit_ functions use GDK's own connection instead, so
 * their errors reach the handler in place for the process. Nothing turns the event loops in the
 * background: a test must call pump_until or pump_for for the view to make progress.
 */
#include "gui_fixture.h"

#include "core_foundation/run_loop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <glib.h>

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// Handed to xdotool, so that it finds the same DISPLAY as the test.
extern char** environ;

namespace sylk_webkitgtk::testing {

ParentWindow::ParentWindow(int width, int height, unsigned long background) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) throw std::runtime_error("no X display (run the test under Xvfb)");
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0, 0,
                                background);
  // Keys that reach the parent instead of the view are queued on this connection, where
  // keys_pressed collects them.
  XSelectInput(display_, window_, KeyPressMask);
  XMapWindow(display_, window_);
  // The server does not order requests across connections. The round trip makes sure the window
  // exists before its id is used on another one.
  XSync(display_, 0);
}

ParentWindow::~ParentWindow() {
  destroy();
  XCloseDisplay(display_);
}

// Can be called by a test to lose the parent early, and again by the destructor: the zeroed id
// makes the second call do nothing. Destroying the window takes its child windows with it, the
// view's included.
void ParentWindow::destroy() {
  if (window_ == 0) return;
  XDestroyWindow(display_, window_);
  XSync(display_, 0);
  window_ = 0;
}

// The color seen at a point of the parent, child windows included. The result is cut to 24 bits,
// so 0xFF0000FF reads as 0x0000FF and the failure value 0xFFFFFFFF cannot be mistaken for a color.
uint32_t ParentWindow::pixel(int x, int y) const {
  XSync(display_, 0);
  XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0xFFFFFFFF;
  const uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return value;
}

std::vector<std::array<int, 4>> ParentWindow::children() const {
  std::vector<std::array<int, 4>> result;
  for (unsigned long child : child_ids()) {
    XWindowAttributes attributes{};
    // A child that went away after the listing gives 0 and is left out. Positions are relative to
    // the parent.
    if (XGetWindowAttributes(display_, child, &attributes) != 0) {
      result.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
    }
  }
  return result;
}

std::vector<unsigned long> ParentWindow::child_ids() const {
  XSync(display_, 0);
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* list = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, window_, &root, &parent, &list, &count) == 0) return {};
  std::vector<unsigned long> ids(list, list + count);
  // With no children the list is null and the count 0, which makes an empty vector and leaves
  // nothing to free.
  if (list != nullptr) XFree(list);
  return ids;
}

// Returns the names of all keys since the window was made, not just the new ones, because keys_ is
// never emptied. Index 0 is the unshifted symbol, so Shift+A is listed as "a" after the Shift key
// itself.
std::vector<std::string> ParentWindow::keys_pressed() {
  XSync(display_, 0);
  XEvent event{};
  while (window_ != 0 && XCheckTypedWindowEvent(display_, window_, KeyPress, &event)) {
    const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
    keys_.emplace_back(name != nullptr ? name : "?");
  }
  return keys_;
}

namespace {

// Xlib's handler for a connection of the fixture's own that looks at or acts on windows other
// clients may destroy meanwhile: their errors are no errors of the test's.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Runs `act` on a connection of its own, which it closes after a round trip.
template <class Act>
void on_own_connection(Act act) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("no X display (run the test under Xvfb)");
  // The handler belongs to the process, not to this connection, so the previous one must be back
  // before other code goes on.
  const XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  act(display);
  // Errors arrive later than the requests that cause them. Without this round trip one could turn
  // up after the old handler is back. It also means that what `act` asked for is done when the
  // function returns.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
}

// GDK's connection: found through the GTK library this process has loaded (the tests do not
// link it; the backend opens it).
Display* toolkit_display() {
  // RTLD_NOLOAD gives a handle only if the library is loaded already, so the helper never brings
  // in GTK by itself. The gdk_ symbols are found through it because dlsym also searches a
  // library's dependencies.
  void* gtk = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (gtk == nullptr) throw std::runtime_error("GTK has not started in this process");
  using DefaultDisplay = void* (*)();
  using XDisplayOf = Display* (*)(void*);
  auto display_get_default =
      reinterpret_cast<DefaultDisplay>(dlsym(gtk, "gdk_display_get_default"));
  auto xdisplay_of = reinterpret_cast<XDisplayOf>(dlsym(gtk, "gdk_x11_display_get_xdisplay"));
  void* display = display_get_default != nullptr ? display_get_default() : nullptr;
  dlclose(gtk);  // drops only the reference taken here
  if (display == nullptr || xdisplay_of == nullptr) {
    throw std::runtime_error("GTK has no display in this process");
  }
  return xdisplay_of(display);
}

}  // namespace

std::vector<TopLevel> top_level_windows() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  // The editor host makes and drops windows of its own meanwhile: one listed here may be gone
  // before it is looked at, which is no error of the test's.
  const XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  std::vector<TopLevel> found;
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* list = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &list, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      // Leaves out windows gone since the listing, unmapped ones, those that bypass the window
      // manager such as menus, and input-only ones.
      if (XGetWindowAttributes(display, list[i], &attributes) == 0 ||
          attributes.map_state != IsViewable || attributes.override_redirect ||
          attributes.c_class != InputOutput) {
        continue;
      }
      TopLevel window{list[i], attributes.x, attributes.y, attributes.width, attributes.height};
      XSizeHints hints{};
      long supplied = 0;
      // Fixed size means both limits are given and equal: 400x300 for both gives false, while a
      // maximum width of 800 gives true. Without both limits the field keeps its default.
      if (XGetWMNormalHints(display, list[i], &hints, &supplied) != 0 &&
          (hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize)) {
        window.resizable =
            hints.min_width != hints.max_width || hints.min_height != hints.max_height;
      }
      found.push_back(window);
    }
    if (list != nullptr) XFree(list);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return found;
}

// Sends the message a window manager sends for its close button, so the client decides what to do;
// the window is not destroyed from here.
void close_top_level(unsigned long id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", 0);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", 0));
  event.xclient.data.l[1] = CurrentTime;
  // An empty event mask delivers the event to the client that created the window. Closing the
  // connection flushes the request.
  XSendEvent(display, id, 0, NoEventMask, &event);
  XCloseDisplay(display);
}

std::vector<std::array<int, 4>> popup_windows() {
  std::vector<std::array<int, 4>> found;
  on_own_connection([&](Display* display) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* list = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &list, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      // GTK keeps windows of its own for drags and selections mapped off the screen.
      if (XGetWindowAttributes(display, list[i], &attributes) != 0 &&
          attributes.map_state == IsViewable && attributes.override_redirect &&
          attributes.c_class == InputOutput && attributes.x + attributes.width > 0 &&
          attributes.y + attributes.height > 0) {
        found.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
      }
    }
    if (list != nullptr) XFree(list);
  });
  return found;
}

// X lets any client destroy a window by its id, so the toolkit is left holding an id that names
// nothing.
void destroy_window_elsewhere(unsigned long window) {
  on_own_connection([&](Display* display) { XDestroyWindow(display, window); });
}

void free_pixmap_elsewhere(unsigned long pixmap) {
  on_own_connection([&](Display* display) { XFreePixmap(display, pixmap); });
}

unsigned long toolkit_pixmap() {
  Display* display = toolkit_display();
  const Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), 8, 8,
                                      DefaultDepth(display, DefaultScreen(display)));
  // The pixmap must exist on the server before free_pixmap_elsewhere names it on another
  // connection.
  XSync(display, False);
  return pixmap;
}

// With `drawable` gone, both requests fail with BadDrawable on the same id: two errors about one
// resource, which the handler in x_errors.cpp logs once.
void toolkit_draws_on(unsigned long drawable) {
  Display* display = toolkit_display();
  // A buffer to draw into (none is made: `drawable` is gone), then where `drawable` is.
  XCreatePixmap(display, drawable, 8, 8, DefaultDepth(display, DefaultScreen(display)));
  ::Window root = 0;
  int x = 0;
  int y = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  unsigned int border = 0;
  unsigned int depth = 0;
  XGetGeometry(display, drawable, &root, &x, &y, &width, &height, &border, &depth);
  XSync(display, False);
}

// Provokes `copies` BadMatch errors on pixmaps that are still there, and returns how many requests
// were sent while the errors were read, which is 0 for a handler that sends none.
int toolkit_sends_refused_request(int copies) {
  Display* display = toolkit_display();
  const ::Window root = DefaultRootWindow(display);
  const int screen = DefaultScreen(display);
  const Pixmap deep = XCreatePixmap(display, root, 8, 8, DefaultDepth(display, screen));
  const Pixmap shallow = XCreatePixmap(display, root, 8, 8, 1);
  for (int i = 0; i < copies; ++i) {
    // XCopyArea needs equal depths; going from depth 1 to the screen's depth is refused.
    XCopyArea(display, shallow, deep, DefaultGC(display, screen), 0, 0, 8, 8, 0, 0);
  }
  XFreePixmap(display, shallow);
  XFreePixmap(display, deep);
  const unsigned long before_round_trip = XNextRequest(display);
  XSync(display, False);
  // XSync takes one request number itself, hence the 1: from 120 to 121 gives 0, and a handler
  // that sent one request would make it 122 and give 1.
  return static_cast<int>(XNextRequest(display) - before_round_trip) - 1;
}

// Checks `done` before turning anything, so a condition that already holds returns at once, and
// once more at the deadline.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // The run loop first, then GTK's own context, which the process that shows the views
    // turns itself (the editor host runs GTK's main loop); it wakes at least every 10 ms, so that
    // the deadline is kept when nothing happens.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    guint wake = g_timeout_add(10, [](gpointer) { return gboolean(G_SOURCE_REMOVE); }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    // The wake-up is gone if it has fired. Looking it up first avoids the complaint
    // g_source_remove makes about an unknown id.
    if (GSource* source = g_main_context_find_source_by_id(nullptr, wake)) g_source_destroy(source);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  // The condition never holds, so this runs to the limit, handling events all the while as a plain
  // sleep would not.
  pump_until([] { return false; }, duration);
}

// Waits for the command to end without turning the event loops, so its effects on the view show
// only after pumping. Gives the exit status, or -1 if it could not start or was ended by a signal.
int xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{"xdotool"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These point into `words`, which must not change from here until the command is started.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<bool> pointer_cursor_visible() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<bool> visible;
  int event_base = 0;
  int error_base = 0;
  if (XFixesQueryExtension(display, &event_base, &error_base)) {
    if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
      visible = false;
      for (size_t i = 0; i < size_t{image->width} * image->height; ++i) {
        // The top byte of a pixel is its opacity: 0x00000000 is clear, 0xFF000000 is solid black.
        // One pixel that is not clear makes the cursor visible.
        if ((image->pixels[i] >> 24) != 0) visible = true;
      }
      XFree(image);
    }
  }
  XCloseDisplay(display);
  return visible;
}

namespace {

// The test process's live direct children: (pid, command name) of each.
std::vector<std::pair<pid_t, std::string>> children() {
  std::vector<std::pair<pid_t, std::string>> found;
  const pid_t self = getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t open = line.find('(');
    // The last parenthesis, because a command name may hold some itself. In "12 (a) b) S 7" the
    // name is "a) b", and two characters past the end the scan reads state S and parent 7.
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) != 2) continue;
    // Zombies have ended and only wait to be collected. The "self" entry of /proc is this process,
    // never its own child, so stol below gets only numbers.
    if (parent == self && state != 'Z') {
      found.emplace_back(static_cast<pid_t>(std::stol(entry.path().filename().string())),
                         line.substr(open + 1, close - open - 1));
    }
  }
  return found;
}

}  // namespace

std::vector<std::string> child_processes() {
  std::vector<std::string> names;
  for (auto& [pid, name] : children()) names.push_back(std::move(name));
  return names;
}

int kill_children(const std::string& name) {
  int killed = 0;
  for (const auto& [pid, command] : children()) {
    // The kernel keeps 15 characters of a command name, so "WebKitWebProcess" is listed as
    // "WebKitWebProces" and the wanted name is cut alike.
    if (command == name.substr(0, 15) && kill(pid, SIGKILL) == 0) ++killed;
  }
  return killed;
}

std::vector<std::string> descriptor_targets() {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // With an error code given, a link that cannot be read yields an empty target instead of an
    // exception. An entry pairs number and target, as in "5 /tmp/a".
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with("/proc/") || target.starts_with("/sys/")) continue;
    found.push_back(entry.path().filename().string() + " " + target);
  }
  return found;
}

int open_descriptors() {
  return static_cast<int>(descriptor_targets().size()) - 1;  // the directory listing's own
}

}  // namespace sylk_webkitgtk::testing
