// The editor's backdrop: a plain window of the plug-in's own inside the host's window, at its
// top-left corner, as large as the editor and filled with the colour the editor's page starts
// on. The editor is placed in it, so that the editor's area shows that colour from the moment
// the host hands its window over, whatever the web engine is doing meanwhile (starting, slow,
// paused, being replaced after a crash), and destroying it takes whatever it holds along. The
// GUI controller makes one per session with a parent; the controller's state lock serialises
// the calls, which may come from any thread and never wait for an answer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "zorv_clap_adapter/interface/types.h"

namespace zorv_qelt_gui {

class EditorBackdrop {
 public:
  // Destroys the window, and what it holds with it.
  virtual ~EditorBackdrop() = default;
  virtual uint32_t window() const = 0;
  // `size` in the host's units.
  virtual void resize(zorv_clap_adapter::GuiSize size) = 0;
  virtual void set_visible(bool visible) = 0;
};

struct BackdropRequest {
  uint32_t parent = 0;  // the host's X11 window
  zorv_clap_adapter::GuiSize size;
  std::array<uint8_t, 4> colour{};  // red, green, blue, alpha; drawn opaque
  bool visible = true;
};

// Makes a backdrop, or none when it cannot be made (no display, the host's window is gone or
// cannot hold one): the editor then goes straight into the host's window, as without one.
using BackdropMaker = std::function<std::unique_ptr<EditorBackdrop>(const BackdropRequest&)>;

// Backdrops on the X server that DISPLAY names, all on one connection of the plug-in's own that
// nothing else uses, open from the first backdrop until the bundle is unloaded.
BackdropMaker x11_backdrops();

}  // namespace zorv_qelt_gui
