#include "zorv_clap_adapter/interface/error.h"

#include <gtest/gtest.h>

namespace zorv_clap_adapter {
namespace {

TEST(PluginError, DisplaysItsFixedTextOrTheMessageUnchanged) {
  const std::pair<PluginError, const char*> cases[] = {
      {PluginError::invalid_parameter(), "invalid parameter"},
      {PluginError::invalid_state(), "invalid state"},
      {PluginError::unsupported_host_gui_threading_model(), "unsupported host GUI threading model"},
      {PluginError::requires_inactive(), "operation requires inactive processing state"},
      {PluginError::message("core device operation failed"), "core device operation failed"},
      {PluginError::message(""), ""},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.display(), text);
    EXPECT_EQ(fmt::format("plugin.activate: plugin activate failed: {}", error),
              std::string("plugin.activate: plugin activate failed: ") + text);
  }
}

}  // namespace
}  // namespace zorv_clap_adapter
