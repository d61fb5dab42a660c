// "clap.gui" through the test host: API names and windows decoded exactly, queries
// written to the host's records, failures and refusals answered with their lines.
#include <gtest/gtest.h>

#include "instance_fixture.h"
#include "zorv_clap_adapter/src/abi/extension_tables.h"
#include "zorv_clap_adapter/src/abi/gui_window.h"

namespace zorv_clap_adapter {
namespace {

using testing_support::InstanceFixture;
using testing_support::messages;
using testing_support::RtLogReader;

// Name matching is exact, including case, and a window also needs a non-zero handle: "cocoa" with
// 0x1000 decodes, while "Cocoa" with the same handle and "cocoa" with 0 are both refused. A null
// name is refused too.
TEST(GuiWindow, NamesAndWindowsDecodeExactly) {
  struct Case {
    const char* api;
    uintptr_t handle;
    bool valid;
  };
  const Case cases[] = {
      {"cocoa", 0x1000, true}, {"cocoa", 0, false},  {"win32", 0x2000, true},
      {"win32", 0, false},     {"x11", 42, true},    {"x11", 0, false},
      {"Cocoa", 0x1000, false}, {"wayland", 1, false}, {nullptr, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api ? c.api : "null");
    clap_window_t window{};
    window.api = c.api;
    // The handle members of clap_window_t share one union, so writing ptr fills the slot later
    // read as cocoa, win32 or x11, and one loop can serve the three APIs.
    window.ptr = reinterpret_cast<void*>(c.handle);
    EXPECT_EQ(abi::decode_host_window(window).has_value(), c.valid);
  }
  clap_window_t x11{};
  x11.api = "x11";
  x11.x11 = 42;
  // std::get throws if the variant holds another window type, so this checks the chosen type as
  // well as the id.
  EXPECT_EQ(std::get<X11Window>(*abi::decode_host_window(x11)).window_id, 42u);
  for (GuiApi api : {GuiApi::Cocoa, GuiApi::Win32, GuiApi::X11}) {
    EXPECT_EQ(abi::parse_gui_api(abi::gui_api_name(api)), api);
  }
}

TEST(GuiExtension, QueriesWriteTheHostsRecords) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  const clap_plugin_gui_t* gui = f.driver().gui();
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(gui->get_preferred_api(f.plugin, &api, &floating));
  EXPECT_STREQ(api, "cocoa");
  EXPECT_FALSE(floating);
  EXPECT_TRUE(gui->is_api_supported(f.plugin, "cocoa", false));
  // "x11" is a name the parser knows, so this false is about support; "wayland" further down is
  // refused because the name itself does not parse.
  EXPECT_FALSE(gui->is_api_supported(f.plugin, "x11", false));

  uint32_t w = 0, h = 0;
  ASSERT_TRUE(gui->get_size(f.plugin, &w, &h));
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(800u, 600u));
  // Only the width changes; h still holds 600 from get_size. The answer follows the width at 16:9,
  // so 1600 * 9 / 16 gives 900, written back through the same pointers.
  w = 1600;
  ASSERT_TRUE(gui->adjust_size(f.plugin, &w, &h));
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(1600u, 900u));
  clap_gui_resize_hints_t hints{};
  ASSERT_TRUE(gui->get_resize_hints(f.plugin, &hints));
  EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically &&
              hints.preserve_aspect_ratio);
  EXPECT_EQ(std::make_pair(hints.aspect_ratio_width, hints.aspect_ratio_height),
            std::make_pair(16u, 9u));
  EXPECT_TRUE(gui->can_resize(f.plugin));

  zorv_log::LogCapture log;
  RtLogReader rt;
  w = 50;
  h = 7;
  EXPECT_FALSE(gui->adjust_size(f.plugin, &w, &h));
  // A failed adjustment must not leave a half-written size: the host's 50 by 7 stays as it was
  // passed in.
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(50u, 7u));
  EXPECT_FALSE(gui->adjust_size(f.plugin, &w, nullptr));
  EXPECT_FALSE(gui->get_size(f.plugin, nullptr, &h));
  EXPECT_FALSE(gui->get_preferred_api(f.plugin, &api, nullptr));
  EXPECT_FALSE(gui->get_resize_hints(f.plugin, nullptr));
  EXPECT_FALSE(gui->is_api_supported(f.plugin, "wayland", false));
  EXPECT_FALSE(gui->set_transient(f.plugin, nullptr));
  gui->suggest_title(f.plugin, "ignored");
  // Five failures give five lines, in call order. set_transient and suggest_title add none, and
  // the line for "wayland" goes to the realtime log, which is why it is read from rt below.
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "gui.adjust_size: plugin adjust_size failed: invalid parameter",
                               "gui.adjust_size: invalid size pointers width_is_null=false height_is_null=true",
                               "gui.get_size: invalid output pointers width_is_null=true height_is_null=false",
                               "gui.get_preferred_api: invalid output pointers api_is_null=false floating_is_null=true",
                               "gui.get_resize_hints: null output pointer"}));
  EXPECT_EQ(rt.take(), (std::vector<std::string>{"gui.is_api_supported: invalid API pointer"}));
}

TEST(GuiExtension, MainThreadCallbacksForwardAndReportFailures) {
  InstanceFixture f;
  ASSERT_TRUE(f.driver().init());
  const clap_plugin_gui_t* gui = f.driver().gui();
  // Drops whatever the probe recorded during init, so the empty check after the two refused
  // creates speaks for those creates alone.
  f.probe->take();
  zorv_log::LogCapture log;
  EXPECT_FALSE(gui->create(f.plugin, "Cocoa", false));
  EXPECT_FALSE(gui->create(f.plugin, nullptr, false));
  EXPECT_TRUE(f.probe->take().empty());  // the GUI object is not called
  ASSERT_TRUE(gui->create(f.plugin, "cocoa", false));

  clap_window_t window{};
  window.api = "cocoa";
  EXPECT_FALSE(gui->set_parent(f.plugin, nullptr));
  // The API name is valid but the handle is still null, so decoding refuses the window. Setting
  // cocoa on the next line makes the same record acceptable.
  EXPECT_FALSE(gui->set_parent(f.plugin, &window));
  window.cocoa = reinterpret_cast<void*>(0x1000);
  EXPECT_TRUE(gui->set_parent(f.plugin, &window));
  EXPECT_TRUE(gui->set_scale(f.plugin, 2.0));
  EXPECT_TRUE(gui->set_size(f.plugin, 800, 450));
  EXPECT_TRUE(gui->show(f.plugin));
  EXPECT_TRUE(gui->hide(f.plugin));
  // gui.set_parent appears once, for the window with a handle: the two refused calls never reached
  // the GUI object.
  EXPECT_EQ(f.probe->take(), (std::vector<std::string>{"gui.create", "gui.set_parent", "gui.set_scale",
                                                       "gui.set_size", "gui.show", "gui.hide"}));
  // From here the GUI object itself fails. The adapter turns its error into false for the host and
  // puts the error's text, "gui says no", into the logged line.
  f.probe->fail_gui = true;
  EXPECT_FALSE(gui->show(f.plugin));
  EXPECT_FALSE(gui->set_scale(f.plugin, 1.0));
  EXPECT_FALSE(gui->set_parent(f.plugin, &window));
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "gui.create: invalid API pointer", "gui.create: invalid API pointer",
                               "gui.set_parent: null window pointer",
                               "gui.set_parent: unsupported or invalid window API",
                               "gui.show: plugin show failed: gui says no",
                               "gui.set_scale: plugin set_scale failed: gui says no",
                               "gui.set_parent: plugin set_parent failed: gui says no"}));
}

TEST(GuiExtension, WithoutAGuiEveryCallbackRefuses) {
  test_plugin::Recipe no_gui;
  no_gui.gui = false;
  InstanceFixture f(no_gui);
  ASSERT_TRUE(f.driver().init());
  EXPECT_EQ(f.driver().gui(), nullptr);
  // A host that kept the table from another instance still gets refusals.
  const clap_plugin_gui_t& gui = abi::kGuiExtension;
  zorv_log::LogCapture log;
  // "cocoa" is a valid name, so this refusal comes from the absent GUI and not from name parsing.
  EXPECT_FALSE(gui.create(f.plugin, "cocoa", false));
  uint32_t w = 0, h = 0;
  EXPECT_FALSE(gui.get_size(f.plugin, &w, &h));
  EXPECT_FALSE(gui.is_api_supported(f.plugin, "cocoa", false));
  gui.destroy(nullptr);
  // get_size reports under "gui.query" instead of its own name. destroy(nullptr) has no instance
  // to look up, so its line names the missing instance and not the missing GUI.
  EXPECT_EQ(messages(log), (std::vector<std::string>{"gui.create: plugin has no GUI",
                                                     "gui.query: plugin has no GUI",
                                                     "gui.is_api_supported: plugin has no GUI",
                                                     "gui.destroy: missing plugin instance"}));
}

}  // namespace
}  // namespace zorv_clap_adapter
