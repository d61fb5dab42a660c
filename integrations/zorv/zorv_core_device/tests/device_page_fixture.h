// A device page over the recording web-view backend: the test device, a scratch home for the
// web view's data folder and settings, and the page's side of command calls.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "quorvane_gui_bridge/tests/scratch.h"
#include "test_device.h"
#include "webview_fixture.h"

namespace zorv_core_device::testing {

class DevicePageFixture : public qelt::testing::WebViewFixture {
 protected:
  void SetUp() override {
    WebViewFixture::SetUp();
    env.set("HOME", scratch.path().string());
    env.set("XDG_CONFIG_HOME", std::nullopt);  // the settings live below HOME
    env.set("XDG_DATA_HOME", (scratch.path() / "data").string());
  }

  // Takes the latest web view the backend made as the page to call, with its page loaded.
  void adopt_latest_view() {
    for (const auto& call : backend->calls()) {
      if (call.op == "create_view") view_id = call.view;
    }
    backend->commit(view_id, "about:blank");
  }
  // The page calls `command` with `args`; the script that answered it.
  std::string page_call_script(std::string_view command, std::string_view args) {
    const size_t before = scripts().size();
    backend->post_message(
        view_id, "about:blank",
        fmt::format(R"({{"cmd":"{}","callback":1,"error":2,"inner":{}}})", command, args));
    if (!turn_until([&] { return scripts().size() > before; })) return "no answer";
    return scripts().back();
  }

  quorvane_gui_bridge::testing::Scratch scratch;
  quorvane_gui_bridge::testing::Env env;
  std::shared_ptr<DeviceModel> model = std::make_shared<DeviceModel>();
  std::shared_ptr<TestOwner> owner = std::make_shared<TestOwner>(model);
  std::shared_ptr<TestView> view = std::make_shared<TestView>(model);
  std::shared_ptr<TestEditControl> edit = std::make_shared<TestEditControl>(model);
};

}  // namespace zorv_core_device::testing
