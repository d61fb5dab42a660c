#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "json/parse.h"
#include "json/write.h"

namespace {

TEST(NumberFormat, DoublesUseTheShortestFormWithExponentOnlyAtTheExtremes) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.875, "0.875"},
      {23.0 / 24.0, "0.9583333333333334"},
      {-14.0, "-14.0"},
      {0.1, "0.1"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {9.99e-6, "9.99e-6"},
      {1e-6, "1e-6"},
      {5e-7, "5e-7"},
      {2.5e-7, "2.5e-7"},
      {-2.5e-300, "-2.5e-300"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.2345678901234568e17, "1.2345678901234568e17"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {NAN, "null"},
      {INFINITY, "null"},
      {-INFINITY, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_f64(c.v), c.text) << c.text;
}

TEST(NumberFormat, FloatsUseTheirOwnShortestDigits) {
  const struct {
    float v;
    const char* text;
  } cases[] = {
      {-14.0f, "-14.0"}, {-23.5f, "-23.5"}, {-0.0f, "-0.0"},  {0.1f, "0.1"},
      {-36.0f, "-36.0"}, {1e-6f, "1e-6"},   {3.4028235e38f, "3.4028235e38"},
      {NAN, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_f32(c.v), c.text) << c.text;
  EXPECT_EQ(json::write_compact(json::Value(json::Number::from_f32(0.1f))), "0.1");
  EXPECT_EQ(json::write_compact(json::Value(0.1f)), "0.10000000149011612");
}

TEST(NumberFormat, EveryWrittenDoubleReadsBackBitForBit) {
  std::mt19937_64 rng(1234);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::bit_cast<double>(rng());
    if (!std::isfinite(v)) continue;
    const std::string text = json::format_f64(v);
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(std::bit_cast<uint64_t>(parsed->as_number()->as_f64()), std::bit_cast<uint64_t>(v))
        << text;
  }
}

}  // namespace
