// The pop-ups of a view's page: a text field's edit menu and a select's open list. They close
// when the view is hidden or resized or its page loads again (also after its web process
// crashed), and no key goes to them afterwards; the edit menu lies inside the view at every size
// and zoom, drawn at the page's zoom times the scale the page draws itself at, and opens from the
// keyboard too. Under a virtual X server.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "sylk_webkitgtk/webkitgtk_backend.h"
#include "test_page.h"

namespace sylk_webkitgtk::testing {
namespace {

using Box = std::array<int, 4>;  // x, y, width, height on the screen

// Long enough for a loaded machine, short enough that a pop-up left open fails soon.
constexpr std::chrono::seconds kPromptly(10);

bool inside(const Box& box, int width, int height) {
  return box[0] >= 0 && box[1] >= 0 && box[0] + box[2] <= width && box[1] + box[3] <= height;
}

bool covers(const Box& box, int x, int y) {
  return box[0] <= x && x <= box[0] + box[2] && box[1] <= y && y <= box[1] + box[3];
}

class PopupTest : public ::testing::Test {
 protected:
  // A view of the fields page filling `width` x `height` at the parent's top-left corner (which
  // is the screen's), its page loaded.
  sylk::WebView build(int width, int height, const sylk::KeyboardEventRouting& routing = {}) {
    auto view = site_builder(context, record)
                    .with_url(kFieldsUrl)
                    .with_bounds(sylk::Rect{sylk::LogicalPosition{0, 0},
                                            sylk::LogicalSize{double(width), double(height)}})
                    .build_in_parent_view(sylk::WindowHandle{sylk::WindowKind::X11, parent.id()});
    if (!view) throw std::runtime_error(view.error().text());
    if (!view->set_keyboard_event_routing(routing)) throw std::runtime_error("no key routing");
    loaded();
    return std::move(*view);
  }
  // Waits for the page to have loaded once more and drawn.
  void loaded() {
    if (!pump_until([&] { return record->count("fields") > pages_; })) {
      throw std::runtime_error("the fields page did not load");
    }
    pages_ = record->count("fields");
    pump_until([&] { return parent.pixel(600, 5) == kPageGreen; });
  }
  // Waits for a view shown again to have drawn its page: a click that comes sooner may reach an
  // engine that does not know yet that its page is seen again, which opens no select list.
  void shown() {
    if (!pump_until([&] { return parent.pixel(600, 5) == kPageGreen; })) {
      throw std::runtime_error("the page was not drawn again");
    }
  }
  // The one pop-up on the screen once `open` has asked for it.
  Box popup_after(const std::function<void()>& open) {
    open();
    std::vector<Box> found;
    pump_until([&] { return (found = popup_windows()).size() == 1; }, kPromptly);
    if (found.size() != 1) {
      throw std::runtime_error("pop-ups: " + ::testing::PrintToString(found));
    }
    return found.front();
  }
  // (Without --sync, which waits for the pointer to move and so for good when it is there.)
  static void click(int x, int y, int button) {
    ASSERT_EQ(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click",
                       std::to_string(button)}),
              0);
  }
  static void keys(const std::vector<std::string>& names) {
    std::vector<std::string> words{"key", "--delay", "50"};
    words.insert(words.end(), names.begin(), names.end());
    ASSERT_EQ(xdotool(words), 0);
  }
  // Closes a pop-up a failed check left open, so that the next case starts without one.
  void close_leftovers() {
    if (!popup_windows().empty()) keys({"Escape"});
    pump_until([] { return popup_windows().empty(); }, kPromptly);
  }

  ParentWindow parent{1151, 658, kParentBlue};
  sylk::WebContext context{make_backend()};
  std::shared_ptr<PageRecord> record = std::make_shared<PageRecord>();
  int pages_ = 0;  // the fields pages loaded so far
};

TEST_F(PopupTest, PopupsCloseWhenTheViewIsHiddenResizedOrItsPageLoadsAndTakeNoKeyAfterwards) {
  // Every key typed into the view goes to the host, so that whether a key reached the host
  // says whether a pop-up still took it.
  sylk::KeyboardEventRouting to_host;
  to_host.default_key_route = sylk::KeyRoute::HostOnly;
  sylk::WebView view = build(800, 600, to_host);

  struct Popup {
    const char* name;
    std::function<void()> open;
  };
  const Popup popups[] = {
      {"the edit menu", [] { click(100, 590, 3); }},
      {"the select list", [] { click(30, 20, 1); }},
  };
  struct Action {
    const char* name;
    std::function<void()> act;
    std::function<void()> undo;
  };
  int width = 800;
  const Action actions[] = {
      {"hide", [&] { ASSERT_TRUE(view.set_visible(false)); },
       [&] {
         ASSERT_TRUE(view.set_visible(true));
         shown();
       }},
      {"resize",
       [&] {
         width = width == 800 ? 780 : 800;
         ASSERT_TRUE(view.set_bounds(
             sylk::Rect{sylk::LogicalPosition{0, 0}, sylk::LogicalSize{double(width), 600}}));
       },
       [] {}},
      {"reload", [&] { view.reload(); }, [&] { loaded(); }},
      {"web process crash", [&] { ASSERT_GE(kill_children("WebKitWebProcess"), 1); },
       [&] {
         view.reload();
         loaded();
       }},
  };
  for (const Popup& popup : popups) {
    for (const Action& action : actions) {
      SCOPED_TRACE(std::string(popup.name) + ", " + action.name);
      popup_after(popup.open);
      action.act();
      EXPECT_TRUE(pump_until([] { return popup_windows().empty(); }, kPromptly))
          << ::testing::PrintToString(popup_windows());
      // What picked the third option in the list, or would act in the menu, reaches the host.
      const size_t before = parent.keys_pressed().size();
      keys({"Down", "Down", "Return"});
      EXPECT_TRUE(pump_until([&] { return parent.keys_pressed().size() == before + 3; }, kPromptly))
          << ::testing::PrintToString(parent.keys_pressed());
      close_leftovers();
      action.undo();
    }
  }
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(record->count("picked three") + record->count("picked two"), 0);
}

TEST_F(PopupTest, TheEditMenuLiesInsideTheViewAtEverySizeAndZoomAtThePagesScale) {
  struct Size {
    int width;
    int height;
    double zoom;   // the view's
    double scale;  // the page's own, a CSS transform of its body
  };
  // The menus at the default size, zoom and scale: by the right button, then by key.
  std::vector<Box> at_one;
  for (const Size size : {Size{1151, 658, 1, 1}, Size{750, 500, 1, 1}, Size{1151, 658, 2, 1},
                          Size{1151, 658, 1, 2}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " at zoom " +
                 std::to_string(size.zoom) + ", page scale " + std::to_string(size.scale));
    std::optional<sylk::WebView> view = build(size.width, size.height);
    const double drawn = size.zoom * size.scale;
    const int z = static_cast<int>(drawn);
    // The lowest field's lower half near its right end, and the rightmost field near its right
    // edge: a menu opened at the pointer would hang past the view's bottom or right edge.
    const std::pair<int, int> points[] = {{120 * z, size.height - 4 * z},
                                          {size.width - 3 * z, 30 * z}};
    if (size.zoom != 1) view->zoom(size.zoom);
    if (size.scale != 1) {
      ASSERT_TRUE(view->evaluate_script("scalePage(" + std::to_string(size.scale) + ")"));
    }
    if (drawn != 1) {
      // The lowest field has grown under the first point.
      ASSERT_TRUE(pump_until(
          [&] { return parent.pixel(points[0].first, points[0].second) != kPageGreen; }));
    }
    std::vector<Box> menus;
    for (auto [x, y] : points) {
      const Box menu = popup_after([&] { click(x, y, 3); });
      EXPECT_TRUE(inside(menu, size.width, size.height)) << ::testing::PrintToString(menu);
      EXPECT_TRUE(covers(menu, x, y)) << ::testing::PrintToString(menu) << " at " << x << "," << y;
      menus.push_back(menu);
      keys({"Escape"});
      close_leftovers();
    }
    // From the keyboard in the lowest field: only the first of the clicked menus is compared.
    click(points[0].first, points[0].second, 1);
    const Box by_key = popup_after([&] { keys({"shift+F10"}); });
    EXPECT_TRUE(inside(by_key, size.width, size.height)) << ::testing::PrintToString(by_key);
    keys({"Escape"});
    close_leftovers();
    menus = {menus.front(), by_key};
    if (drawn == 1) {
      if (size.width == 1151) at_one = menus;
    } else {
      // Its text, and with it the whole menu, at the page's zoom times the page's own scale.
      for (size_t i = 0; i < menus.size(); ++i) {
        for (int side : {2, 3}) {
          EXPECT_NEAR(double(menus[i][side]) / at_one[i][side], drawn, 0.2 * drawn)
              << ::testing::PrintToString(menus[i]) << " against "
              << ::testing::PrintToString(at_one[i]);
        }
      }
    }
  }
}

TEST_F(PopupTest, ShiftF10AndTheMenuKeyOpenTheEditMenuAtTheFocusedField) {
  sylk::WebView view = build(800, 600);
  click(60, 588, 1);  // into the lowest field: (10, 576) to (130, 600)
  for (const char* key : {"shift+F10", "Menu"}) {
    SCOPED_TRACE(key);
    const Box menu = popup_after([&] { keys({key}); });
    EXPECT_TRUE(inside(menu, 800, 600)) << ::testing::PrintToString(menu);
    // At the field: from its left end, moved up from its bottom as far as the view needs.
    EXPECT_GE(menu[0], 10);
    EXPECT_LE(menu[0], 130);
    EXPECT_EQ(menu[1] + menu[3], 600);
    // It holds the keyboard.
    keys({"Escape"});
    EXPECT_TRUE(pump_until([] { return popup_windows().empty(); }, kPromptly));
    close_leftovers();
  }
}

}  // namespace
}  // namespace sylk_webkitgtk::testing
