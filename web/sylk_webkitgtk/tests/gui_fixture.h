// What the backend's tests need around a real web view: an X11 window of the test's own to hold
// it (on the test's own connection, as a host has one) and the keys it is sent, the GLib main
// loop turned until something happened, the pixels the X server shows, the pop-ups on the
// screen, the pointer and keyboard driven by xdotool, other clients destroying what the
// toolkit uses, and the processes and descriptors the test process holds. Runs under a virtual
// X server.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display, kept out of the tests' headers (its macros clash)

namespace sylk_webkitgtk::testing {

// A plain top-level X11 window filled with one colour, mapped at the root's top-left corner.
class ParentWindow {
 public:
  ParentWindow(int width, int height, unsigned long background);
  ~ParentWindow();
  ParentWindow(const ParentWindow&) = delete;
  ParentWindow& operator=(const ParentWindow&) = delete;

  unsigned long id() const { return window_; }
  // Destroys the window now (the embedded view's X11 window goes with it).
  void destroy();
  // The colour the X server shows at (x, y) of the window, as 0xRRGGBB.
  uint32_t pixel(int x, int y) const;
  // The window's children as the X server has them: (x, y, width, height) of each.
  std::vector<std::array<int, 4>> children() const;
  // The X11 window ids of the window's children (the views' windows).
  std::vector<unsigned long> child_ids() const;
  // The keys pressed in the window so far, by their keysyms' names ("q"): those the X server
  // gave it as the focus window and those a view left to its host.
  std::vector<std::string> keys_pressed();

 private:
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  std::vector<std::string> keys_;
};

// A window on the desktop as a window manager would see it: a mapped child of the root window
// that is no popup.
struct TopLevel {
  unsigned long id = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool resizable = true;  // false when its size hints fix its size
};
std::vector<TopLevel> top_level_windows();
// Asks the window to close as a window manager does for a user who clicked its close button.
void close_top_level(unsigned long id);
// The pop-ups on the screen: mapped windows that no window manager places and that lie over
// everything else (the toolkit's menus and lists), as (x, y, width, height) on the screen.
std::vector<std::array<int, 4>> popup_windows();

// What another client may do to the toolkit's windows and pixmaps: destroy them, through a
// connection of its own.
void destroy_window_elsewhere(unsigned long window);
void free_pixmap_elsewhere(unsigned long pixmap);
// The toolkit's own connection in this process (GDK's; GTK must have started): a pixmap made
// on it, and requests that use `drawable` sent on it without an error trap, as the toolkit's
// own drawing sends them (a pixmap made for it, then its geometry read back).
unsigned long toolkit_pixmap();
void toolkit_draws_on(unsigned long drawable);
// A request of the toolkit's own connection that the X server refuses although all it names is
// there: `copies` copies between the same two pixmaps of different depths (a BadMatch each),
// sent without an error trap, then a round trip. How many requests the connection sent during
// the round trip besides the round trip's own (an error handler's, say).
int toolkit_sends_refused_request(int copies = 1);

// Turns the thread's run loop and GTK's main context until `done` answers true or `limit` has
// passed; answers `done`'s last answer. The limit is the minute the plug-in gives a page to
// start: on a loaded machine WebKit has taken over twenty seconds to show one.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(60));
// Turns both for `duration` (to let something happen that must not).
void pump_for(std::chrono::milliseconds duration);

// Runs xdotool with `arguments` on the test's display; its exit status.
int xdotool(const std::vector<std::string>& arguments);
// Whether the cursor the X server shows at the pointer has any pixel that is not transparent
// (false for a hidden cursor); none when the server cannot tell.
std::optional<bool> pointer_cursor_visible();

// The test process's direct children that are still alive (not yet reaped), by command name.
std::vector<std::string> child_processes();
// Kills (SIGKILL) those of them with the command name `name` (the kernel keeps 15 characters of
// it); how many there were.
int kill_children(const std::string& name);
// How many file descriptors the test process has open, leaving out those of files under /proc
// and /sys: WebKit's memory monitor opens those once it starts, at a moment of its choosing,
// and keeps them.
int open_descriptors();
// The same descriptors as "NUMBER TARGET", for a message.
std::vector<std::string> descriptor_targets();

}  // namespace sylk_webkitgtk::testing
