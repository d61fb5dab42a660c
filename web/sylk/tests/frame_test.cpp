#include "sylk/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "view_fixture.h"

namespace sylk {
namespace {

TEST(FrameInParent, ScalesRoundsClampsAndFlipsForAParentMeasuredFromTheBottom) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const ParentGeometry x11{.scale_factor = 2.0, .height = 600, .flipped = true};
  const ParentGeometry bottom_up{.scale_factor = 1.0, .height = 600, .flipped = false};
  const struct {
    const char* what;
    Rect rect;
    ParentGeometry parent;
    Frame frame;
  } cases[] = {
      {"physical values halve, 100.5 and 49.5 round away from zero",
       {PhysicalPosition{201, 99}, PhysicalSize{1601, 1200}},
       x11,
       {101, 50, 801, 600}},
      {"logical values stay",
       {LogicalPosition{-2.5, 3.4}, LogicalSize{10.5, 0.4}},
       x11,
       {-3, 3, 11, 0}},
      {"a 400-high view at the top of a 600-high parent measured from the bottom",
       {LogicalPosition{0, 0}, LogicalSize{800, 400}},
       bottom_up,
       {0, 200, 800, 400}},
      {"NaN is 0, sizes are never negative, far values clamp",
       {LogicalPosition{kNaN, 1e12}, LogicalSize{-5, 1e12}},
       x11,
       {0, std::numeric_limits<int32_t>::max(), 0, std::numeric_limits<uint32_t>::max()}},
      {"a scale that is not a positive normal number counts as 1",
       {PhysicalPosition{3, 4}, PhysicalSize{5, 6}},
       {.scale_factor = 0.0},
       {3, 4, 5, 6}},
      {"", {PhysicalPosition{3, 4}, PhysicalSize{5, 6}}, {.scale_factor = kNaN}, {3, 4, 5, 6}},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_in_parent(c.rect, c.parent), c.frame) << c.what;
}

using WebViewFrameTest = testing::ViewTest;

TEST_F(WebViewFrameTest, TheFrameFollowsTheParentAndBoundsReadItFromTheTop) {
  backend->set_parent_geometry(kParent,
                               ParentGeometry{.scale_factor = 2, .height = 600, .flipped = false});
  WebView view = build([](WebViewBuilder& b) {
    b.with_bounds({LogicalPosition{0, 0}, LogicalSize{800, 400}});
  });
  ViewId id = view_id(view);
  EXPECT_EQ(backend->options(id)->frame, (Frame{0, 200, 800, 400}));

  ASSERT_TRUE(view.set_bounds({PhysicalPosition{20, 40}, PhysicalSize{400, 200}}));
  EXPECT_EQ(backend->args("set_frame", id), std::vector<std::string>{"10,480 200x100"});
  EXPECT_EQ(view.bounds(), (Rect{LogicalPosition{10, 20}, LogicalSize{200, 100}}));

  // A parent that cannot be read any more: nothing moves.
  backend->set_parent_geometry(kParent, std::nullopt);
  ASSERT_TRUE(view.set_bounds({LogicalPosition{0, 0}, LogicalSize{1, 1}}));
  EXPECT_EQ(backend->args("set_frame", id).size(), 1u);
  EXPECT_EQ(view.bounds(), (Rect{LogicalPosition{10, 20}, LogicalSize{200, 100}}));
}

}  // namespace
}  // namespace sylk
