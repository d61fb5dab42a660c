// The test host's editor window: a top-level X11 window on a connection of its own that holds a
// plug-in's embedded editor, is painted in the host's own colour where the editor does not draw,
// tells when the user closes it, and is read back as an image. The host's main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

struct _XDisplay;  // Xlib's Display; its header stays out of the host's other files

namespace clap_test_host_editor {

// What the host paints its window with (0xRRGGBB).
inline constexpr uint32_t kHostBackground = 0x30405A;

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, three bytes a pixel
};

class EditorWindow {
 public:
  // Opens the display named by DISPLAY and maps a window of that size titled `title`.
  static base::Result<std::unique_ptr<EditorWindow>, std::string> open(uint32_t width,
                                                                       uint32_t height,
                                                                       const std::string& title);
  ~EditorWindow();
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  uint64_t id() const { return window_; }
  // The connection's descriptor, to wait for its events.
  int connection_fd() const;
  void resize(uint32_t width, uint32_t height);
  std::pair<uint32_t, uint32_t> size() const { return {width_, height_}; }
  // Handles the events that arrived; true once the user asked to close the window. The keys
  // pressed in the window itself (not in the editor inside it) are added to `key_presses` by
  // their keysym names ("F7").
  bool handle_events(std::vector<std::string>* key_presses = nullptr);
  // What the X server shows of the window, the embedded editor included.
  base::Result<Image, std::string> capture() const;

 private:
  EditorWindow(_XDisplay* display, unsigned long window, unsigned long close_atom,
               uint32_t width, uint32_t height)
      : display_(display), window_(window), close_atom_(close_atom), width_(width),
        height_(height) {}

  _XDisplay* display_;
  unsigned long window_;
  unsigned long close_atom_;
  uint32_t width_;
  uint32_t height_;
};

}  // namespace clap_test_host_editor
