// The editor page shows the plug-in's latency from a table of its own (no command reports the
// latency to the page); this keeps that table equal to the cascades' latencies here, so a
// change to the filters cannot leave the page showing an old figure.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "oversampling/alignment.h"

namespace brimlet_core_device::oversampling {
namespace {

std::string page_script() {
  std::ifstream in(BRIMLET_EDITOR_SCRIPTS_DIR "/oversampling.js");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The numbers of the first "[ ... ]" after `key` in `text`.
std::vector<uint32_t> numbers_after(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const size_t open = text.find('[', at);
  const size_t close = text.find(']', open);
  const std::string list = text.substr(open + 1, close - open - 1);
  std::vector<uint32_t> out;
  const std::regex number("[0-9]+");
  for (std::sregex_iterator it(list.begin(), list.end(), number), end; it != end; ++it) {
    out.push_back(static_cast<uint32_t>(std::stoul(it->str())));
  }
  return out;
}

TEST(EditorLatencyTable, MatchesTheCascades) {
  const std::string script = page_script();
  ASSERT_FALSE(script.empty());
  const uint32_t factors[7] = {1, 2, 4, 8, 16, 32, 64};
  std::vector<uint32_t> linear;
  for (uint32_t factor : factors) linear.push_back(oversampling_latency(false, factor, 8));
  EXPECT_EQ(numbers_after(script, "const LINEAR_LATENCY"), linear);
  const size_t minimum = script.find("const MINIMUM_LATENCY");
  ASSERT_NE(minimum, std::string::npos);
  for (uint32_t order : {6u, 8u, 10u, 12u}) {
    std::vector<uint32_t> expected;
    for (uint32_t factor : factors) expected.push_back(oversampling_latency(true, factor, order));
    EXPECT_EQ(numbers_after(script.substr(minimum), "  " + std::to_string(order) + ": "), expected)
        << "order " << order;
  }
}

}  // namespace
}  // namespace brimlet_core_device::oversampling
