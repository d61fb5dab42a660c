// A drag source of the test's own that speaks X11's drag-and-drop protocol (XDND) on a
// connection of its own, as another application dragging files would: it offers one
// text/uri-list, moves over a drop target's window and drops. Its replies are read while the
// test's loop turns (pump_until), so the view in this process can answer. Under Xvfb.
#pragma once

#include <optional>
#include <string>

struct _XDisplay;

namespace sylk_webkitgtk::testing {

class UriDragSource {
 public:
  explicit UriDragSource(std::string uri_list);
  ~UriDragSource();
  UriDragSource(const UriDragSource&) = delete;
  UriDragSource& operator=(const UriDragSource&) = delete;

  // Enters `target` (a window that accepts drops) and moves to (x, y) of the screen; the
  // target's answer to the position (whether it would accept a drop), none when it gave none.
  std::optional<bool> enter(unsigned long target, int x, int y);
  std::optional<bool> move(int x, int y);
  // Drops at the last position: whether the target took it, none when it never finished.
  std::optional<bool> drop();
  void leave();

 private:
  void send(unsigned long type, long l1, long l2, long l3, long l4);
  // Serves data requests until a message of `type` arrives (at most a few seconds); its data.
  std::optional<long> await(unsigned long type, int field);

  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long target_ = 0;
  std::string uri_list_;
};

}  // namespace sylk_webkitgtk::testing
