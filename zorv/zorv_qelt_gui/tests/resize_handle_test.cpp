// The editor's size record: clamping into its limits, change counting, the host's units
// under its scale, and page-driven resizes that ask the host and move the web view.
#include "zorv_qelt_gui/resize_handle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_host_gui.h"
#include "webview_fixture.h"
#include "zorv_qelt_gui/host_units.h"

namespace zorv_qelt_gui {
namespace {

using testing::FakeHostGui;
using zorv_clap_adapter::GuiSize;
using zorv_clap_adapter::PluginError;

constexpr GuiSizeLimits kEditorLimits{750, 500, 2760, 1260};

std::shared_ptr<QeltGuiResizeHandle> editor_handle(std::shared_ptr<FakeHostGui> host,
                                                   uint32_t width = 1151, uint32_t height = 658) {
  return QeltGuiResizeHandle::create(width, height, kEditorLimits, std::move(host)).value();
}

TEST(QeltGuiResizeHandle, SizesAreClampedIntoTheLimits) {
  auto host = std::make_shared<FakeHostGui>();
  EXPECT_EQ(editor_handle(host)->current_size(), (GuiSize{1151, 658}));
  EXPECT_EQ(editor_handle(host, 5000, 100)->current_size(), (GuiSize{2760, 500}));
  EXPECT_EQ(QeltGuiResizeHandle::create(10, 10, {20, 10, 10, 10}, host).error(),
            PluginError::invalid_parameter());

  auto handle = editor_handle(host);
  const std::pair<GuiSize, GuiSize> cases[] = {
      {{700, 400}, {750, 500}}, {{3000, 3000}, {2760, 1260}}, {{1000, 700}, {1000, 700}}};
  for (const auto& [asked, adjusted] : cases) EXPECT_EQ(handle->adjust(asked), adjusted);
  EXPECT_EQ(handle->current_size(), (GuiSize{1151, 658}));

  handle->record_size({900, 700});
  handle->record_size({900, 700});
  EXPECT_EQ(handle->change_counter(), 2u);
  EXPECT_EQ(handle->current_size(), (GuiSize{900, 700}));
}

TEST(QeltGuiResizeHandle, HostSizesAreLogicalSizesTimesTheScale) {
  const std::pair<double, uint32_t> rounding[] = {
      {800.5, 801}, {600.49, 600}, {-5.0, 0}, {std::nan(""), 0}, {5e9, 4294967295u}};
  for (const auto& [value, expected] : rounding) EXPECT_EQ(saturating_u32(value), expected);

  auto handle = editor_handle(std::make_shared<FakeHostGui>());
  EXPECT_EQ(handle->current_host_size(), (GuiSize{1151, 658}));
  handle->store_scale(2.0);
  EXPECT_EQ(handle->current_host_size(), (GuiSize{2302, 1316}));
  EXPECT_EQ(handle->adjust_host_size({6000, 6000}), (GuiSize{5520, 2520}));
  EXPECT_EQ(handle->adjusted_from_host({2001, 1400}), (GuiSize{1001, 700}));
  handle->store_scale(1.5);
  EXPECT_EQ(handle->current_host_size(), (GuiSize{1727, 987}));
}

class PageResize : public qelt::testing::WebViewFixture {
 protected:
  std::vector<std::string> frames() const { return backend->args("set_frame", view_id); }

  std::shared_ptr<FakeHostGui> host = std::make_shared<FakeHostGui>();
  std::shared_ptr<QeltGuiResizeHandle> handle = editor_handle(host);
};

TEST_F(PageResize, TheHostIsAskedAndTheWebViewFollows) {
  auto dispatch = make_webview().dispatch();
  auto done = handle->request_resize(800.5, 600.49, dispatch);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, std::make_pair(801.0, 600.0));
  EXPECT_EQ(handle->current_size(), (GuiSize{801, 600}));

  // On a 200 % screen the host and the web view get pixels; the page keeps its units.
  handle->store_scale(2.0);
  done = handle->request_resize(-5, std::nan(""), dispatch);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, std::make_pair(750.0, 500.0));
  EXPECT_EQ(host->requests(), (std::vector<std::string>{"801x600", "1500x1000"}));
  EXPECT_EQ(frames(), (std::vector<std::string>{"0,0 801x600", "0,0 1500x1000"}));
}

TEST_F(PageResize, ARefusalOrAGoneWebViewLeavesTheSize) {
  auto dispatch = make_webview().dispatch();
  host->accepts = false;
  EXPECT_EQ(handle->request_resize(1000, 800, dispatch).error(),
            PluginError::message("host rejected GUI resize request"));
  host->accepts = true;
  webview.reset();
  EXPECT_EQ(handle->request_resize(1000, 800, dispatch).error(),
            PluginError::message("failed to resize webview"));
  EXPECT_EQ(handle->current_size(), (GuiSize{1151, 658}));
  EXPECT_EQ(handle->change_counter(), 0u);
}

TEST_F(PageResize, ASizeTheHostSetsWhileAskedWins) {
  auto dispatch = make_webview().dispatch();
  host->during_request = [&] { handle->record_size({900, 700}); };
  auto done = handle->request_resize(1000, 800, dispatch);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, std::make_pair(900.0, 700.0));
  EXPECT_TRUE(frames().empty());
}

}  // namespace
}  // namespace zorv_qelt_gui
