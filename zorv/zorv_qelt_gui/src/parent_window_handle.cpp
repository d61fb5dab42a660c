#include "zorv_qelt_gui/parent_window_handle.h"

#include <cstdint>

namespace zorv_qelt_gui {

using zorv_clap_adapter::CocoaWindow;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::PluginResult;
using zorv_clap_adapter::Win32Window;
using zorv_clap_adapter::X11Window;

PluginResult<ParentWindowHandle> ParentWindowHandle::try_from(
    const zorv_clap_adapter::HostWindow& window) {
  if (const auto* cocoa = std::get_if<CocoaWindow>(&window)) {
    if (cocoa->ns_view == nullptr) return base::err(PluginError::invalid_state());
    return ParentWindowHandle(AppKitViewHandle{cocoa->ns_view});
  }
  if (const auto* win32 = std::get_if<Win32Window>(&window)) {
    if (win32->hwnd == nullptr) return base::err(PluginError::invalid_state());
    return ParentWindowHandle(Win32WindowHandle{win32->hwnd});
  }
  const uint64_t id = std::get<X11Window>(window).window_id;
  if (id == 0 || id > UINT32_MAX) return base::err(PluginError::invalid_state());
  return ParentWindowHandle(XcbWindowHandle{static_cast<uint32_t>(id)});
}

ParentWindowHandle ParentWindowHandle::in_backdrop(uint32_t backdrop) const {
  const auto* x11 = std::get_if<XcbWindowHandle>(&native_);
  if (x11 == nullptr) return *this;
  return ParentWindowHandle(XcbWindowHandle{x11->window, backdrop});
}

sylk::WindowHandle ParentWindowHandle::window_handle() const {
  if (const auto* view = std::get_if<AppKitViewHandle>(&native_)) {
    return {sylk::WindowKind::Cocoa, reinterpret_cast<uintptr_t>(view->ns_view)};
  }
  if (const auto* win32 = std::get_if<Win32WindowHandle>(&native_)) {
    return {sylk::WindowKind::Win32, reinterpret_cast<uintptr_t>(win32->hwnd)};
  }
  const XcbWindowHandle& x11 = std::get<XcbWindowHandle>(native_);
  if (x11.backdrop == 0) return {sylk::WindowKind::X11, x11.window};
  return {sylk::WindowKind::X11, x11.backdrop, x11.window};
}

}  // namespace zorv_qelt_gui
