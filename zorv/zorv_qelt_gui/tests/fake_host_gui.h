// The host's GUI channel for tests: records each resize request, answers as told, and can
// run code inside the request (a host that calls set_size before it answers).
#pragma once

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zorv_clap_adapter/interface/host.h"

namespace zorv_qelt_gui::testing {

class FakeHostGui final : public zorv_clap_adapter::HostGui {
 public:
  void resize_hints_changed() override {}
  zorv_clap_adapter::PluginStatus request_resize(uint32_t width, uint32_t height) override {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(fmt::format("{}x{}", width, height));
    }
    if (during_request) during_request();
    if (accepts) return base::ok_status<zorv_clap_adapter::PluginError>();
    return base::err(zorv_clap_adapter::PluginError::message("host rejected GUI resize request"));
  }
  bool request_show() override { return true; }
  bool request_hide() override { return true; }
  void closed(bool) override {}

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  bool accepts = true;
  std::function<void()> during_request;

 private:
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace zorv_qelt_gui::testing
