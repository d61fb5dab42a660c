// Host windows become the handles factories receive; handles that cannot name a window are
// refused.
#include "zorv_qelt_gui/parent_window_handle.h"

#include <gtest/gtest.h>

#include <optional>

namespace zorv_qelt_gui {
namespace {

using zorv_clap_adapter::CocoaWindow;
using zorv_clap_adapter::HostWindow;
using zorv_clap_adapter::PluginError;
using zorv_clap_adapter::Win32Window;
using zorv_clap_adapter::X11Window;

TEST(ParentWindowHandle, OnlyWindowsThatCanBeNamedAreTaken) {
  int view = 0;
  struct Case {
    HostWindow window;
    std::optional<sylk::WindowHandle> handle;  // none: refused
  };
  const Case cases[] = {
      {X11Window{1}, sylk::WindowHandle{sylk::WindowKind::X11, 1}},
      {X11Window{4294967295u}, sylk::WindowHandle{sylk::WindowKind::X11, 4294967295u}},
      {X11Window{0}, std::nullopt},
      {X11Window{4294967296u}, std::nullopt},
      {CocoaWindow{&view},
       sylk::WindowHandle{sylk::WindowKind::Cocoa, reinterpret_cast<uintptr_t>(&view)}},
      {CocoaWindow{nullptr}, std::nullopt},
      {Win32Window{&view},
       sylk::WindowHandle{sylk::WindowKind::Win32, reinterpret_cast<uintptr_t>(&view)}},
      {Win32Window{nullptr}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto handle = ParentWindowHandle::try_from(c.window);
    if (!c.handle) {
      EXPECT_EQ(handle.error(), PluginError::invalid_state());
      continue;
    }
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(handle->window_handle().kind, c.handle->kind);
    EXPECT_EQ(handle->window_handle().id, c.handle->id);
  }
  EXPECT_EQ(std::get<XcbWindowHandle>(ParentWindowHandle::try_from(X11Window{7})->native()).window,
            7u);
}

// In its backdrop the editor is placed in the backdrop, while the keys it leaves still go to the
// host's window.
TEST(ParentWindowHandle, InABackdropTheViewIsPlacedThereAndKeysGoToTheHostsWindow) {
  const sylk::WindowHandle plain = ParentWindowHandle::try_from(X11Window{7})->window_handle();
  EXPECT_EQ(std::make_pair(plain.id, plain.host_window), std::make_pair(uint64_t{7}, uint64_t{0}));
  const sylk::WindowHandle inside =
      ParentWindowHandle::try_from(X11Window{7})->in_backdrop(9).window_handle();
  EXPECT_EQ(std::make_pair(inside.id, inside.host_window), std::make_pair(uint64_t{9}, uint64_t{7}));
}

}  // namespace
}  // namespace zorv_qelt_gui
