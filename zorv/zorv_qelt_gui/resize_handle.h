// The one place where an editor's size lives: its limits, its current size, the host's
// scale and the host's GUI channel, shared by the GUI controller (the host's sizes), the
// runtime creation (the latest size and scale) and the page's resize command (asking the
// host for a new size). Sizes here are the editor's logical units; the host's units are
// reached through host_units.h. Any thread: the size is one atomic word, the scale sits
// under the handle's mutex, which is the innermost lock of the GUI shell.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "qelt/webview.h"
#include "zorv_clap_adapter/interface/error.h"
#include "zorv_clap_adapter/interface/host.h"
#include "zorv_clap_adapter/interface/types.h"

namespace zorv_qelt_gui {

struct GuiSizeLimits {
  uint32_t min_width = 0;
  uint32_t min_height = 0;
  uint32_t max_width = 0;
  uint32_t max_height = 0;
};

class QeltGuiResizeHandle {
 public:
  // The size clamped into `limits`, scale 1, over the instance's (non-null) host GUI
  // channel. InvalidParameter when a minimum lies above its
  // maximum (callers pass constants, so that is a programming error).
  static zorv_clap_adapter::PluginResult<std::shared_ptr<QeltGuiResizeHandle>> create(
      uint32_t width, uint32_t height, GuiSizeLimits limits,
      std::shared_ptr<zorv_clap_adapter::HostGui> host_gui);

  zorv_clap_adapter::GuiSize current_size() const;
  // Each side clamped to its limits; nothing is stored.
  zorv_clap_adapter::GuiSize adjust(zorv_clap_adapter::GuiSize size) const;
  // Replaces the size (also when unchanged) and counts the change.
  void record_size(zorv_clap_adapter::GuiSize size);
  double scale() const;
  // A positive normal number: the controller refuses any other scale before it gets here.
  void store_scale(double scale);
  bool resizable() const { return true; }
  const GuiSizeLimits& limits() const { return limits_; }
  uint64_t change_counter() const { return change_counter_.load(); }
  // Hears that the size in the host's units may have changed: after each record_size and
  // store_scale, on the thread that made the change, with no lock of the handle held (so it may
  // read the handle). One at a time: a new one replaces the last.
  void on_host_size_changed(std::function<void()> listener);

  // The same in the host's units, under the stored scale.
  zorv_clap_adapter::GuiSize current_host_size() const;
  zorv_clap_adapter::GuiSize adjust_host_size(zorv_clap_adapter::GuiSize host_size) const;
  // A host size as the clamped logical size it stands for.
  zorv_clap_adapter::GuiSize adjusted_from_host(zorv_clap_adapter::GuiSize host_size) const;

  // The page asks for `width` x `height` (logical, rounded and clamped): the host is asked
  // to resize its window and the web view behind `dispatch` gets the new bounds. The size
  // in effect afterwards, or the host's error, or "failed to resize webview". When the host
  // sets a size while it is asked, that size wins and the web view is left to it.
  zorv_clap_adapter::PluginResult<std::pair<double, double>> request_resize(
      double width, double height, const qelt::WebViewDispatch& dispatch);

  QeltGuiResizeHandle(GuiSizeLimits limits, zorv_clap_adapter::GuiSize size,
                      std::shared_ptr<zorv_clap_adapter::HostGui> host_gui);

 private:
  void tell_listener();

  const GuiSizeLimits limits_;
  const std::shared_ptr<zorv_clap_adapter::HostGui> host_gui_;
  std::atomic<uint64_t> size_;  // width in the upper 32 bits, height in the lower
  // Also holds the listener.
  mutable std::mutex scale_mutex_;
  double scale_ = 1.0;
  std::function<void()> listener_;
  std::atomic<uint64_t> change_counter_{0};
};

}  // namespace zorv_qelt_gui
