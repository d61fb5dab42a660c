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

TEST(PluginError, DebugFormIsTheVariantNameOrTheEscapedQuotedMessage) {
  const std::pair<PluginError, const char*> cases[] = {
      {PluginError::invalid_parameter(), "InvalidParameter"},
      {PluginError::invalid_state(), "InvalidState"},
      {PluginError::unsupported_host_gui_threading_model(), "UnsupportedHostGuiThreadingModel"},
      {PluginError::requires_inactive(), "RequiresInactive"},
      {PluginError::static_message("invalid GUI scale"), "Message(\"invalid GUI scale\")"},
      {PluginError::message("a \"b\"\\c\nd\te\x1b"), R"(Message("a \"b\"\\c\nd\te\u{1b}"))"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.debug_text(), text);
}

}  // namespace
}  // namespace zorv_clap_adapter
