// The headroom search against limits whose highest passing ceiling is known.
#include "src/headroom_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace peak_figures {
namespace {

TEST(HeadroomSearch, FindsTheHighestCeilingThatHolds) {
  // Where the limit starts to hold, and what the search must answer.
  const struct {
    double first_holding;
    double expected;
  } cases[] = {{-1.7, -1.7}, {-1.5, -1.5}, {-1.9, -1.9}, {-1.6, -1.6}, {-0.1, -0.1},
               {0.0, 0.0},   {-0.4, -0.4}, {-12.0, -12.0}};
  for (const auto& c : cases) {
    std::vector<double> asked;
    const double found = highest_ceiling([&](double ceiling) {
      asked.push_back(ceiling);
      return ceiling <= c.first_holding + 1e-9;
    });
    EXPECT_NEAR(found, c.expected, 1e-9) << "holding from " << c.first_holding << " dB";
    // No ceiling above 0 dB exists to try.
    for (double ceiling : asked) EXPECT_LE(ceiling, 1e-9) << "holding from " << c.first_holding;
  }
}

}  // namespace
}  // namespace peak_figures
