#include "sylk/new_window.h"

#include <gtest/gtest.h>

#include "view_fixture.h"

namespace sylk {
namespace {

using NewWindowTest = testing::ViewTest;
using Kind = NewWindowDecision::Kind;

TEST_F(NewWindowTest, WithoutAHandlerTheBackendRefusesAndEveryRequestIsDenied) {
  WebView view = build();
  EXPECT_FALSE(backend->options(view_id(view))->new_window_handler);
  EXPECT_EQ(events(view).new_window("about:blank", {.size = LogicalSize{300, 200}}),
            NewWindowDecision::deny());
}

TEST_F(NewWindowTest, TheHandlerHearsTheAddressAndHintsAndItsDecisionReachesTheBackend) {
  std::vector<std::pair<std::string, WindowRequestHints>> asked;
  NewWindowDecision next;
  WebView view = build([&](WebViewBuilder& b) {
    b.with_new_window_handler([&](std::string_view url, const WindowRequestHints& hints) {
      asked.emplace_back(url, hints);
      return next;
    });
  });
  EXPECT_TRUE(backend->options(view_id(view))->new_window_handler);

  const struct {
    NewWindowDecision decided;
    NewWindowDecision carried_out;
  } cases[] = {
      {NewWindowDecision::open_native_window(), NewWindowDecision::open_native_window()},
      {NewWindowDecision::provide_web_view(77, Frame{5, 6, 300, 200}),
       NewWindowDecision::provide_web_view(77, Frame{5, 6, 300, 200})},
      {NewWindowDecision::deny(), NewWindowDecision::deny()},
      {NewWindowDecision{static_cast<Kind>(3), 77}, NewWindowDecision::deny()},
      {NewWindowDecision{static_cast<Kind>(255)}, NewWindowDecision::deny()},
  };
  const WindowRequestHints hints{.size = LogicalSize{320, 240},
                                 .position = LogicalPosition{10, 20},
                                 .opener = "the backend's"};
  for (const auto& c : cases) {
    next = c.decided;
    EXPECT_EQ(events(view).new_window("qelt-plugin://localhost/help.html", hints), c.carried_out)
        << static_cast<int>(c.decided.kind);
  }
  ASSERT_EQ(asked.size(), std::size(cases));
  EXPECT_EQ(asked[0].first, "qelt-plugin://localhost/help.html");
  // The opener is the host's web view, whatever the backend put there.
  EXPECT_EQ(asked[0].second,
            (WindowRequestHints{LogicalSize{320, 240}, LogicalPosition{10, 20}, view.id()}));
  events(view).new_window("about:blank", {});
  EXPECT_EQ(asked.back().second, WindowRequestHints{.opener = view.id()});
}

TEST_F(NewWindowTest, AHandlerThatDropsItsWebViewOpensNothing) {
  std::optional<WebView> view;
  view.emplace(build([&](WebViewBuilder& b) {
    b.with_new_window_handler([&](std::string_view, const WindowRequestHints&) {
      view.reset();
      return NewWindowDecision::open_native_window();
    });
  }));
  ViewEvents& page = events(*view);
  EXPECT_EQ(page.new_window("about:blank", {}), NewWindowDecision::deny());
  EXPECT_FALSE(view);
}

}  // namespace
}  // namespace sylk
