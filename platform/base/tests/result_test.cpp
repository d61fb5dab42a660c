#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

base::Result<int, std::string> parse_positive(int v) {
  if (v <= 0) return base::err(std::string("not positive"));
  return v;
}

base::Result<int, std::string> doubled_positive(int v) {
  BASE_TRY(parse_positive(v));
  return v * 2;
}

TEST(Result, CarriesValueOrError) {
  auto good = parse_positive(3);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  auto bad = parse_positive(-1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "not positive");
  EXPECT_EQ(bad.value_or(7), 7);
}

TEST(Result, TryPropagatesTheError) {
  EXPECT_EQ(*doubled_positive(4), 8);
  EXPECT_EQ(doubled_positive(0).error(), "not positive");
}

TEST(Result, HoldsMoveOnlyValuesAndSameTypedErrors) {
  base::Result<std::unique_ptr<int>, std::string> r = std::make_unique<int>(5);
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 5);
  // Value and error of one type stay apart.
  base::Result<std::string, std::string> e = base::err(std::string("boom"));
  EXPECT_FALSE(e.ok());
  base::Result<std::string, std::string> v = std::string("fine");
  EXPECT_TRUE(v.ok());
}

TEST(Result, StatusAndMapping) {
  base::Status<int> s = base::ok_status<int>();
  EXPECT_TRUE(s.ok());
  auto mapped = parse_positive(2).map([](int v) { return std::to_string(v); });
  EXPECT_EQ(*mapped, "2");
  auto remapped = parse_positive(-2).map_error([](std::string e) { return e.size(); });
  EXPECT_EQ(remapped.error(), 12u);
}

}  // namespace
