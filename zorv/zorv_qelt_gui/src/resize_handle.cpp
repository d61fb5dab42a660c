#include "zorv_qelt_gui/resize_handle.h"

#include <algorithm>

#include "zorv_qelt_gui/gui_platform.h"
#include "zorv_qelt_gui/host_units.h"

namespace zorv_qelt_gui {
namespace {

using zorv_clap_adapter::GuiSize;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::PluginResult;

uint64_t pack(GuiSize size) { return (uint64_t{size.width} << 32) | size.height; }
GuiSize unpack(uint64_t word) {
  return {static_cast<uint32_t>(word >> 32), static_cast<uint32_t>(word & 0xFFFFFFFFu)};
}

GuiSize clamp_to(const GuiSizeLimits& limits, GuiSize size) {
  return {std::clamp(size.width, limits.min_width, limits.max_width),
          std::clamp(size.height, limits.min_height, limits.max_height)};
}

}  // namespace

PluginResult<std::shared_ptr<QeltGuiResizeHandle>> QeltGuiResizeHandle::create(
    uint32_t width, uint32_t height, GuiSizeLimits limits,
    std::shared_ptr<zorv_clap_adapter::HostGui> host_gui) {
  if (limits.min_width > limits.max_width || limits.min_height > limits.max_height) {
    return base::err(PluginError::invalid_parameter());
  }
  return std::make_shared<QeltGuiResizeHandle>(limits, clamp_to(limits, {width, height}),
                                               std::move(host_gui));
}

QeltGuiResizeHandle::QeltGuiResizeHandle(GuiSizeLimits limits, GuiSize size,
                                         std::shared_ptr<zorv_clap_adapter::HostGui> host_gui)
    : limits_(limits), host_gui_(std::move(host_gui)), size_(pack(size)) {}

GuiSize QeltGuiResizeHandle::current_size() const { return unpack(size_.load()); }

GuiSize QeltGuiResizeHandle::adjust(GuiSize size) const { return clamp_to(limits_, size); }

void QeltGuiResizeHandle::record_size(GuiSize size) {
  size_.store(pack(size));
  change_counter_.fetch_add(1);
  tell_listener();
}

double QeltGuiResizeHandle::scale() const {
  std::lock_guard lock(scale_mutex_);
  return scale_;
}

void QeltGuiResizeHandle::store_scale(double scale) {
  {
    std::lock_guard lock(scale_mutex_);
    scale_ = scale;
  }
  tell_listener();
}

void QeltGuiResizeHandle::on_host_size_changed(std::function<void()> listener) {
  std::lock_guard lock(scale_mutex_);
  listener_ = std::move(listener);
}

void QeltGuiResizeHandle::tell_listener() {
  std::function<void()> listener;
  {
    std::lock_guard lock(scale_mutex_);
    listener = listener_;
  }
  if (listener) listener();
}

GuiSize QeltGuiResizeHandle::current_host_size() const {
  return to_host_units(current_size(), scale());
}

GuiSize QeltGuiResizeHandle::adjusted_from_host(GuiSize host_size) const {
  return adjust(to_logical_units(host_size, scale()));
}

GuiSize QeltGuiResizeHandle::adjust_host_size(GuiSize host_size) const {
  const double s = scale();
  return to_host_units(adjust(to_logical_units(host_size, s)), s);
}

PluginResult<std::pair<double, double>> QeltGuiResizeHandle::request_resize(
    double width, double height, const qelt::WebViewDispatch& dispatch) {
  const GuiSize size = adjust({saturating_u32(width), saturating_u32(height)});
  const uint64_t counter_before = change_counter_.load();
  const double s = scale();
  const GuiSize host_size = to_host_units(size, s);

  auto answer = host_gui_->request_resize(host_size.width, host_size.height);
  if (change_counter_.load() != counter_before) {
    // The host applied a size through set_size while it was asked; that sized the runtime.
    const GuiSize now = current_size();
    return std::make_pair(double(now.width), double(now.height));
  }
  if (!answer.ok()) return base::err(std::move(answer).error());

  sylk::Rect bounds;
  bounds.position = sylk::LogicalPosition{0.0, 0.0};
  if (kHostSizesArePhysical) {
    bounds.size = sylk::PhysicalSize{host_size.width, host_size.height};
  } else {
    bounds.size = sylk::LogicalSize{double(size.width), double(size.height)};
  }
  if (!dispatch.post_set_bounds(bounds).ok()) {
    return base::err(PluginError::message("failed to resize webview"));
  }
  record_size(size);
  return std::make_pair(double(size.width), double(size.height));
}

}  // namespace zorv_qelt_gui
