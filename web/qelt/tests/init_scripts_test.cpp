#include "qelt/init_scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qelt {
namespace {

std::string read_script(const char* name) {
  std::ifstream file(std::string("../scripts/") + name + ".js");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(InitializationScripts, JoinTheScriptFilesWithNewlinesAndTheInvokeScriptOnlyWhenAsked) {
  std::string registry = read_script("registry");
  std::string channel = read_script("channel");
  std::string invoke = read_script("invoke");
  for (const std::string* text : {&registry, &channel, &invoke}) {
    ASSERT_TRUE(text->starts_with("\n(function")) << *text;
    ASSERT_TRUE(text->ends_with("})();\n")) << *text;
  }
  EXPECT_EQ(get_initialization_scripts(false), registry + "\n" + channel);
  EXPECT_EQ(get_initialization_scripts(true), registry + "\n" + channel + "\n" + invoke);
}

}  // namespace
}  // namespace qelt
