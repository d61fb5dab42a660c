#include "parameters/param_text.h"

#include <gtest/gtest.h>

#include "parameters/param_labels.h"

namespace brimlet_core_device::parameters {
namespace {

BrimletParamId row_of(uint32_t id) { return param_index_from_id(id).value(); }

TEST(ParamText, FormatsEachKind) {
  struct Case {
    uint32_t id;
    double x;
    const char* text;
  };
  const Case cases[] = {
      {5, 1.0, "0.0 dB"},   {4, 0.875, "-3.0 dB"}, {0, 2.0 / 3.0, "0.0 dB"},
      {5, 0.0, "-24.0 dB"}, {1, 1.0, "12.0 dB"},   {3, 0.375, "37.5 %"},
      {3, 1.0, "100 %"},    {6, 0.0, "0 %"},       {6, 0x1p-20, "0 %"},
      {6, -0.0, "0 %"},     {9, 0.7, "+40"},       {9, 0.5, "0"},
      {9, 0.0025, "-100"},  {9, 0.0, "-100"},      {9, 0.4975, "-1"},
      {2, 0.5, "On"},       {2, 0.4999, "Off"},    {7, 1.0, "On"},
      // A value a hair below zero dB (a host's automation, single precision) reads as zero,
      // never as "-0.0 dB"; one that rounds to a tenth below zero keeps its sign.
      {1, 0.6666666f, "0.0 dB"},
      {1, 2.0 / 3.0 - 0.00136, "0.0 dB"},
      {1, 2.0 / 3.0 - 0.0014, "-0.1 dB"},
      {5, 1.0 - 1e-4, "0.0 dB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_param_value(row_of(c.id), c.x), c.text) << "id " << c.id << " x " << c.x;
  }
}

TEST(ParamText, ReadsTextsBackToNormalisedValues) {
  struct Case {
    uint32_t id;
    const char* text;
    double x;
  };
  const Case cases[] = {
      {4, " -6 dB ", 0.75},
      {4, "-6dB", 0.75},
      {4, "\xC2\xA0-6 dB\xE3\x80\x80", 0.75},  // no-break and ideographic spaces
      {4, "+3 dB", 1.0},
      {0, ".5e1 dB", 29.0 / 36.0},
      {3, "150 %", 1.0},
      {3, " 37.5% ", 0.375},
      {3, "1e-400 %", 0.0},  // too small to represent: zero, not a refusal
      {9, "50", 0.75},
      {9, "-100", 0.0},
      {2, " TRUE ", 1.0},
      {2, "On", 1.0},
      {2, "off", 0.0},
      {8, "1", 1.0},
      // Infinite numbers, written out or too large for a double, take the end of the range.
      {3, "inf %", 1.0},
      {3, "1e999 %", 1.0},
      {4, "-INF dB", 0.0},
      {0, "-1e400", 0.0},
      {5, "+Infinity dB", 1.0},
      {9, "-infinity", 0.0},
      {9, "9e99999999999999999999", 1.0},
  };
  for (const Case& c : cases) {
    auto r = parse_param_value(row_of(c.id), c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    EXPECT_DOUBLE_EQ(*r, c.x) << c.text;
  }
}

TEST(ParamText, RefusesUnreadableTextsWithTheParameterName) {
  struct Case {
    uint32_t id;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {4, "-6 DB", "Invalid Clean Below dB value"},
      {4, "", "Invalid Clean Below dB value"},
      {3, "abc %", "Invalid Dry/Wet percent value"},
      {9, "+40 dB", "Invalid Curve value"},
      {9, "0x10", "Invalid Curve value"},
      {9, "1,5", "Invalid Curve value"},
      {2, "yes", "Invalid Bypass choice: yes"},
      // The refused text is quoted as received, blanks included.
      {2, " maybe ", "Invalid Bypass choice:  maybe "},
      // Not-a-number has no place in a range; nor is a word merely starting like infinity a
      // number.
      {4, "nan dB", "Invalid Clean Below dB value"},
      {9, "NaN", "Invalid Curve value"},
      {9, "-nan(1)", "Invalid Curve value"},
      {9, "infin", "Invalid Curve value"},
      {3, "infinite %", "Invalid Dry/Wet percent value"},
  };
  for (const Case& c : cases) {
    auto r = parse_param_value(row_of(c.id), c.text);
    ASSERT_FALSE(r.ok()) << c.text << " read as " << *r;
    EXPECT_EQ(r.error().code(), pelvar_error::StatusCode::InvalidArgument);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(ParamText, EveryDisplayTextReadsBackToTheSameText) {
  for (size_t i = 0; i < kParamCount; ++i) {
    const auto row = static_cast<BrimletParamId>(i);
    for (int step = 0; step <= 200; ++step) {
      const std::string text = format_param_value(row, step / 200.0);
      auto back = parse_param_value(row, text);
      ASSERT_TRUE(back.ok()) << text;
      EXPECT_EQ(format_param_value(row, *back), text) << variant_name(row);
    }
  }
}

// Dry/Wet and Inflate read in tenths of a percent, as the page's steps and the guide write them,
// and a whole percent without a decimal; whatever the value, the text reads back to a value that
// gives the same text.
TEST(ParamText, PercentTextsAreRoundedToATenthAndReadBackToThemselves) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {0.91 - 1e-16, "91 %"},  // nine wheel notches down from 100 %
      {0.555, "55.5 %"},       // "55.5 %" typed
      {0.1234567, "12.3 %"},
      {1.0 / 3.0, "33.3 %"},
      {0.0, "0 %"},
      {1.0, "100 %"},
      {2.0 / 3.0, "66.7 %"},
      {0.00049, "0 %"},
      {0.0005, "0.1 %"},  // a half rounds away from zero
      {0.0015, "0.2 %"},
      {0.9995, "100 %"},
      {0.9994, "99.9 %"},
      {0x1p-20, "0 %"},
      {-0.0, "0 %"},
      {-0.25, "0 %"},
      {1.5, "100 %"},
  };
  for (BrimletParamId row : {BrimletParamId::DryWet, BrimletParamId::Inflate}) {
    for (const Case& c : cases) {
      const std::string text = format_param_value(row, c.x);
      EXPECT_EQ(text, c.text) << variant_name(row) << " at " << c.x;
      auto back = parse_param_value(row, text);
      ASSERT_TRUE(back.ok()) << text;
      EXPECT_EQ(format_param_value(row, *back), text) << variant_name(row) << " at " << c.x;
    }
  }
  // Every value between, in steps finer than a tenth of a percent.
  for (int k = 0; k <= 100000; ++k) {
    const std::string text = format_param_value(BrimletParamId::DryWet, k / 100000.0);
    ASSERT_LE(text.size(), std::string_view("99.9 %").size()) << text;
    auto back = parse_param_value(BrimletParamId::DryWet, text);
    ASSERT_TRUE(back.ok()) << text;
    ASSERT_EQ(format_param_value(BrimletParamId::DryWet, *back), text) << k;
  }
}

TEST(ParamText, DescribesValuesForSummaries) {
  const auto labels =
      describe_param_values({{BrimletParamId::Curve, 3, 0.7}, {BrimletParamId::Ceiling, 0, 0.875}});
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].name, "Curve");
  EXPECT_EQ(labels[0].display_text, "+40");
  EXPECT_EQ(labels[0].normalized, 0.7);
  EXPECT_EQ(labels[0].flag, 3);
  EXPECT_EQ(labels[1].name, "Ceiling");
  EXPECT_EQ(labels[1].display_text, "-3.0 dB");
}

}  // namespace
}  // namespace brimlet_core_device::parameters
