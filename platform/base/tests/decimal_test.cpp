#include "base/decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(Decimal, ReadsUnsigned32BitNumbersOrSaysWhyNot) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0", "0"},
      {"+12", "12"},
      {"007", "7"},
      {"4294967295", "4294967295"},
      {"", "cannot parse integer from empty string"},
      {"+", "invalid digit found in string"},
      {"-1", "invalid digit found in string"},
      {" 1", "invalid digit found in string"},
      {"1 ", "invalid digit found in string"},
      {"++1", "invalid digit found in string"},
      {"4294967296", "number too large to fit in target type"},
      {"99999999999x", "number too large to fit in target type"},
  };
  for (const auto& [text, outcome] : cases) {
    auto parsed = parse_u32_decimal(text);
    EXPECT_EQ(
        parsed.ok() ? std::to_string(*parsed) : std::string(decimal_error_text(parsed.error())),
        outcome)
        << '"' << text << '"';
  }
}

}  // namespace
}  // namespace base
